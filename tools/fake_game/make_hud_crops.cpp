// SPDX-License-Identifier: MIT
// Writes a set of HUD-like crops with known values: PNG files and a manifest.tsv with one line per
// file: name, category, expected value ("-" when the crop shows no value to read), half ("tune" or
// "held"). Each category varies one thing a real HUD or screen varies in; everything else is
// drawn at random from a common mix of fonts, sizes, values, label styles and sceneries. Within a
// category the crops alternate between the tuning half and the held-out half.
//
// Usage: varnel-make-hud-crops OUTPUT_DIR [PER_CATEGORY]
//        varnel-make-hud-crops --frame OUTPUT.png VALUE [WIDTHxHEIGHT]   (a whole window image)

#include <cairo.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "hud_picture.hpp"

namespace {

using varnel::fake_game::HudKind;
using varnel::fake_game::HudLook;
using varnel::fake_game::MilLabel;
using varnel::fake_game::Scenery;

struct Size {
    int width;
    int height;
};

// The HUD crop at 768p, 900p, 1080p, 1440p and 2160p.
constexpr std::array<Size, 5> kSizes{{{410, 65}, {480, 76}, {576, 91}, {768, 122}, {1152, 183}}};
// Sans, condensed, bold, rounded and monospace families from Debian's font packages.
constexpr std::array<const char*, 11> kFonts{
    "DejaVu Sans Bold",        "Liberation Sans Bold", "Nimbus Sans Bold",   "Roboto Condensed Bold",
    "Nimbus Sans Narrow Bold", "DejaVu Sans Condensed Bold", "Comfortaa Bold", "Quicksand Bold",
    "URW Gothic Demi",         "DejaVu Sans Mono Bold", "B612 Bold"};
// Every shade passes the red rule; the antialiased edges do not all.
constexpr std::array<std::array<std::uint8_t, 3>, 5> kReds{
    {{220, 40, 40}, {200, 30, 60}, {255, 70, 50}, {180, 20, 30}, {240, 90, 80}}};

enum class Category {
    dark, muted, bright, reddish, orange,             // scenery
    red_dark, red_orange,                             // the red text's shade
    mil_joined, mil_spaced, mil_absent, white_near,   // what sits beside the number
    negative, long_value, short_value,                // the value
    blur, small, large,                               // rendering and size
    list, none,                                       // no red number
};

constexpr std::array<const char*, 19> kCategoryNames{
    "dark", "muted", "bright", "reddish", "orange", "red_dark", "red_orange", "mil_joined", "mil_spaced", "mil_absent",
    "white_near", "negative", "long", "short", "blur", "small", "large", "list", "none"};

class Draw {
public:
    explicit Draw(std::uint32_t seed) : random_(seed) {}
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    bool chance(double share) { return real(0, 1) < share; }
    template <typename T, std::size_t N>
    const T& one_of(const std::array<T, N>& items)
    {
        return items[static_cast<std::size_t>(integer(0, static_cast<int>(N) - 1))];
    }

    // A value of `digits` digits; its first digit is often one of those read wrong most (1, 4, 7).
    std::int32_t value(int digits)
    {
        const int first = chance(0.5) ? one_of(std::array<int, 3>{1, 4, 7}) : integer(1, 9);
        std::int32_t out = first;
        for (int i = 1; i < digits; ++i) {
            out = out * 10 + integer(0, 9);
        }
        return out;
    }

private:
    std::mt19937 random_;
};

struct Crop {
    HudLook look;
    Size size;
};

Crop make_crop(Category category, std::uint32_t seed)
{
    Draw draw(seed);
    Crop crop;
    HudLook& look = crop.look;
    crop.size = draw.one_of(kSizes);
    look.kind = HudKind::red_value;
    look.font = draw.one_of(kFonts);
    look.text_scale = draw.real(0.34, 0.48);
    look.value = draw.value(draw.integer(2, 4));
    look.white_value = draw.value(draw.integer(2, 4));
    look.white_number = draw.chance(0.6);
    look.white_gap = draw.real(1.2, 2.5);
    look.mil = draw.one_of(std::array<MilLabel, 3>{MilLabel::apart, MilLabel::joined, MilLabel::spaced});
    const auto& red = draw.one_of(kReds);
    look.red = red[0];
    look.green = red[1];
    look.blue = red[2];
    look.scenery = draw.one_of(std::array<Scenery, 4>{Scenery::muted, Scenery::muted, Scenery::dark, Scenery::bright});
    look.seed = seed;

    switch (category) {
    case Category::dark: look.scenery = Scenery::dark; break;
    case Category::muted: look.scenery = Scenery::muted; break;
    case Category::bright: look.scenery = Scenery::bright; break;
    case Category::reddish: look.scenery = Scenery::reddish; break;
    case Category::orange: look.scenery = Scenery::orange; break;
    case Category::red_dark:
        look.red = static_cast<std::uint8_t>(draw.integer(150, 180));
        look.green = static_cast<std::uint8_t>(draw.integer(10, 45));
        look.blue = static_cast<std::uint8_t>(draw.integer(15, 50));
        break;
    case Category::red_orange:
        look.red = static_cast<std::uint8_t>(draw.integer(235, 255));
        look.green = static_cast<std::uint8_t>(draw.integer(95, 150));
        look.blue = static_cast<std::uint8_t>(draw.integer(20, 70));
        break;
    case Category::mil_joined: look.mil = MilLabel::joined; break;
    case Category::mil_spaced: look.mil = MilLabel::spaced; break;
    case Category::mil_absent: look.mil = MilLabel::absent; break;
    case Category::white_near:
        look.white_number = true;
        look.white_gap = draw.real(0.5, 1.0);
        break;
    case Category::negative:
        look.value = -draw.value(draw.integer(1, 4));
        break;
    case Category::long_value: look.value = draw.value(draw.integer(5, 6)); break;
    case Category::short_value: {
        const int digits = draw.integer(1, 2);
        const int first = draw.one_of(std::array<int, 4>{0, 1, 4, 7});
        look.value = digits == 1 ? first : first * 10 + draw.integer(0, 9);
        if (first == 0 && digits == 2) {
            look.value_text = "0" + std::to_string(look.value);  // zero-padded, read as its value
        }
        break;
    }
    case Category::blur: look.render_scale = draw.real(0.5, 0.75); break;
    case Category::small: crop.size = draw.one_of(std::array<Size, 2>{kSizes[0], kSizes[1]}); break;
    case Category::large: crop.size = kSizes[4]; break;
    case Category::list: look.kind = HudKind::label_list; break;
    case Category::none:
        look.kind = HudKind::no_text;
        look.scenery = draw.one_of(
            std::array<Scenery, 5>{Scenery::muted, Scenery::dark, Scenery::bright, Scenery::reddish, Scenery::orange});
        break;
    }
    return crop;
}

int write_frame(const char* path, int value, const char* size)
{
    int width = 1920;
    int height = 1080;
    if (size != nullptr) {
        std::sscanf(size, "%dx%d", &width, &height);
    }
    HudLook look;
    look.value = value;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    varnel::fake_game::draw_scene(cr, width, height, look);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--frame") {
        return write_frame(argv[2], std::atoi(argv[3]), argc > 4 ? argv[4] : nullptr);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [PER_CATEGORY]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int per_category = argc > 2 ? std::atoi(argv[2]) : 64;
    mkdir(dir.c_str(), 0755);
    std::ofstream manifest(dir + "/manifest.tsv");
    for (std::size_t c = 0; c < kCategoryNames.size(); ++c) {
        const auto category = static_cast<Category>(c);
        for (int i = 0; i < per_category; ++i) {
            const auto seed = static_cast<std::uint32_t>(20261217 + c * 1000 + static_cast<std::size_t>(i));
            const Crop crop = make_crop(category, seed);
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, crop.size.width, crop.size.height);
            cairo_t* cr = cairo_create(surface);
            varnel::fake_game::draw_band(cr, crop.size.width, crop.size.height, crop.look);
            cairo_destroy(cr);
            char name[96];
            std::snprintf(name, sizeof name, "hud_%s_%03d_%dx%d.png", kCategoryNames[c], i, crop.size.width,
                          crop.size.height);
            const bool written = cairo_surface_write_to_png(surface, (dir + "/" + name).c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
            if (!written) {
                std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
                return 1;
            }
            const bool has_value = crop.look.kind != HudKind::no_text;
            manifest << name << '\t' << kCategoryNames[c] << '\t'
                     << (has_value ? std::to_string(crop.look.value) : std::string("-")) << '\t'
                     << (i % 2 == 0 ? "tune" : "held") << '\n';
        }
    }
    return manifest.good() ? 0 : 1;
}
