// SPDX-License-Identifier: MIT
// Writes HUD crops of families the HUD reader was not made on: other text drawing code (Pango,
// Cairo's toy text API, bitmap fonts), other fonts, photograph-like and reddish scenery, icons
// beside the number, outlines and shadows of several widths, rescaling with several filters and
// JPEG-like artefacts. Deterministic: the same arguments give the same files.
//
// A family is one way of drawing the text (its code path, fonts and effects); every family draws
// every category. The families are split in two: the reader may be tuned on the "tune" half and
// is judged on the "held" half, whose crops are not to be looked at one by one while tuning.
//
// manifest.tsv, one line per file: name, category, value ("-" when none is shown), half, family.
//
// Usage: varnel-make-hud-families OUTPUT_DIR [PER_CATEGORY_AND_FAMILY]

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "picture.hpp"
#include "text_mask.hpp"

namespace {

using namespace varnel::hud_families;

struct Family {
    const char* name;
    const char* half;
    TextPath path;
    std::vector<std::string> fonts;        // bold faces, for most text
    std::vector<std::string> light_fonts;  // regular or light faces, for thin text
    std::vector<int> outlines;             // outline radii at a 20-pixel digit height (0: none)
    bool shadows;                          // a drop shadow now and then
};

const std::vector<Family>& families()
{
    static const std::vector<Family> all{
        {"pango_a", "tune", TextPath::pango,
         {"Open Sans Bold", "Open Sans Extrabold", "FreeSans Bold", "Hack Bold", "Roboto Medium"},
         {"Open Sans", "FreeSans", "Roboto Light"}, {1, 1, 2}, false},
        {"toy_a", "tune", TextPath::cairo_toy, {"Open Sans", "FreeSans", "Hack", "Liberation Mono"},
         {"Open Sans", "FreeSans"}, {0, 1}, true},
        {"bitmap_a", "tune", TextPath::bitmap, {""}, {""}, {1, 2}, false},
        {"pango_b", "held", TextPath::pango,
         {"Lato Black", "Lato Bold", "Cantarell Bold", "Jura Bold", "League Spartan Bold", "Carlito Bold"},
         {"Lato", "Cantarell", "Jura", "Carlito"}, {1, 2, 3}, true},
        {"toy_b", "held", TextPath::cairo_toy, {"Fira Code", "Inconsolata", "Noto Sans Mono", "Carlito", "Lato"},
         {"Fira Code", "Lato", "Carlito"}, {0, 1, 2}, true},
        {"bitmap_b", "held", TextPath::bitmap_dots, {""}, {""}, {1, 2}, true},
        // Added after the others, so that their crops stay as they were.
        {"lcd_a", "tune", TextPath::lcd_cells, {""}, {""}, {1, 2}, true},
        {"dots_a", "tune", TextPath::lcd_dots, {""}, {""}, {1, 2}, false},
    };
    return all;
}

enum class Category {
    plain,         // photograph-like muted or dark scenery
    gradient,      // a smooth gradient
    bright,        // bright scenery
    red_scenery,   // bright red digits on blurred red, orange and pink scenery
    icon_before,   // a symbol just before the number (a negative one now and then)
    icon_after,    // a symbol after the number or its label
    shadow_white,  // dark red digits with a drop shadow beside a white number
    pale_small,    // thin pale-red digits at 768p and 900p
    single_digit,  // one digit
    joined_red,    // a short value joined to its label on red scenery
    scaled,        // drawn smaller and stretched, or larger and shrunk, with several filters
    jpeg,          // through a JPEG encoder
    none,          // no red value: scenery, symbols, white numbers
};

constexpr std::array<const char*, 13> kCategoryNames{"plain",       "gradient",   "bright",   "red_scenery",
                                                     "icon_before", "icon_after", "shadow_white", "pale_small",
                                                     "single_digit", "joined_red", "scaled",   "jpeg",
                                                     "none"};

struct Size {
    int width;
    int height;
};
// The HUD crop at 768p, 900p, 1080p, 1440p and 2160p.
constexpr std::array<Size, 5> kSizes{{{410, 65}, {480, 76}, {576, 91}, {768, 122}, {1152, 183}}};

class Draw {
public:
    explicit Draw(std::uint32_t seed) : random(seed) {}
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }
    bool chance(double share) { return real(0, 1) < share; }
    template <typename T>
    const T& one_of(const std::vector<T>& items)
    {
        return items[static_cast<std::size_t>(integer(0, static_cast<int>(items.size()) - 1))];
    }
    std::int32_t value(int digits)
    {
        std::int32_t out = integer(digits == 1 ? 0 : 1, 9);
        for (int i = 1; i < digits; ++i) {
            out = out * 10 + integer(0, 9);
        }
        return out;
    }
    std::mt19937 random;
};

enum class Label { apart, spaced, joined, absent };

Rgb rgb255(int r, int g, int b)
{
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f};
}

Picture make_crop(const Family& family, Category category, std::uint32_t seed, Size& size,
                  std::optional<std::int32_t>& shown)
{
    Draw draw(seed);
    size = kSizes[static_cast<std::size_t>(draw.integer(0, 4))];
    if (category == Category::pale_small) {
        size = kSizes[static_cast<std::size_t>(draw.integer(0, 1))];
    }
    // Drawn at another size first, then resampled to the crop's size.
    double render_scale = 1;
    Filter filter = Filter::good;
    if (category == Category::scaled) {
        render_scale = draw.chance(0.75) ? draw.real(0.45, 0.8) : draw.real(1.4, 2.0);
        filter = draw.one_of(std::vector<Filter>{Filter::nearest, Filter::bilinear, Filter::good});
    }
    const int width = std::max(8, static_cast<int>(std::lround(size.width * render_scale)));
    const int height = std::max(8, static_cast<int>(std::lround(size.height * render_scale)));
    Picture picture(width, height);

    Scenery scenery = draw.one_of(std::vector<Scenery>{Scenery::muted_photo, Scenery::muted_photo,
                                                       Scenery::dark_photo, Scenery::gradient,
                                                       Scenery::bright_photo});
    switch (category) {
    case Category::plain: scenery = draw.chance(0.6) ? Scenery::muted_photo : Scenery::dark_photo; break;
    case Category::gradient: scenery = Scenery::gradient; break;
    case Category::bright: scenery = Scenery::bright_photo; break;
    case Category::red_scenery:
    case Category::joined_red: scenery = Scenery::red_blur; break;
    case Category::none:
        if (draw.chance(0.35)) {
            scenery = Scenery::red_blur;
        }
        break;
    default: break;
    }
    paint_scenery(picture, scenery, draw.random);

    // The text.
    const double digit = height * draw.real(0.3, 0.46);
    const bool thin = category == Category::pale_small;
    TextStyle style;
    style.path = family.path;
    style.font = thin ? draw.one_of(family.light_fonts) : draw.one_of(family.fonts);
    style.bold = !thin;
    style.antialias = family.path != TextPath::cairo_toy || draw.chance(0.7);
    style.digit_height = thin ? digit * 0.85 : digit;
    const double unit = digit / 20;  // effects are sized for a 20-pixel digit

    Rgb red = rgb255(draw.integer(205, 255), draw.integer(20, 80), draw.integer(20, 80));
    if (thin) {
        const int level = draw.integer(95, 135);
        red = rgb255(draw.integer(235, 255), level, level + draw.integer(-10, 10));
    } else if (category == Category::shadow_white) {
        red = rgb255(draw.integer(150, 185), draw.integer(10, 40), draw.integer(15, 45));
    }
    Paint paint;
    paint.fill = red;
    paint.outline_radius = static_cast<int>(std::lround(draw.one_of(family.outlines) * unit));
    if (thin && paint.outline_radius > 1) {
        paint.outline_radius = 1;
    }
    paint.outline_opacity = static_cast<float>(draw.real(0.5, 0.9));
    if ((family.shadows && draw.chance(0.4)) || category == Category::shadow_white) {
        paint.shadow_dx = std::max(1, static_cast<int>(std::lround(draw.real(1, 3) * unit)));
        paint.shadow_dy = paint.shadow_dx;
        paint.shadow_blur = draw.integer(0, 2);
        paint.shadow_opacity = static_cast<float>(draw.real(0.5, 0.85));
    }
    Paint white_paint = paint;
    const float grey = static_cast<float>(draw.real(0.88, 1.0));
    white_paint.fill = {grey, grey, grey * 0.97f};

    // The value.
    int digits = draw.one_of(std::vector<int>{1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6});
    if (category == Category::single_digit) {
        digits = 1;
    } else if (category == Category::joined_red) {
        digits = draw.integer(1, 3);
    }
    std::int32_t value = draw.value(digits);
    if ((category == Category::icon_before && draw.chance(0.4)) || draw.chance(0.08)) {
        value = -std::max(1, value);
    }
    Label label = draw.one_of(std::vector<Label>{Label::apart, Label::apart, Label::spaced, Label::joined,
                                                 Label::absent});
    if (category == Category::joined_red) {
        label = Label::joined;
    }
    std::string text = std::to_string(value);
    if (label == Label::spaced) {
        text += " MIL";
    } else if (label == Label::joined) {
        text += "MIL";
    }

    const int baseline = static_cast<int>(std::lround(height / 2.0 + digit / 2 + draw.real(-0.06, 0.06) * height));
    int right = static_cast<int>(std::lround(width * (1 - draw.real(0.03, 0.1))));
    const int gap = std::max(2, static_cast<int>(std::lround(digit * draw.real(0.2, 0.45))));
    const bool red_value = category != Category::none;

    auto lay_right = [&](const Mask& mask, const Paint& with) {
        // The mask's ink ends two pixels before its right edge.
        const int left = right - mask.width + 2;
        lay(picture, mask, left, baseline, with);
        right = left + 2 - gap;
    };
    auto symbol = [&](double share) {
        const Symbol kind = draw.one_of(std::vector<Symbol>{Symbol::diamond, Symbol::diamond, Symbol::diamond_outline,
                                                            Symbol::circle, Symbol::triangle, Symbol::chevron,
                                                            Symbol::crosshair});
        Mask mask = symbol_mask(kind, digit * share);
        mask.baseline -= static_cast<int>(std::lround((digit - digit * share) / 2));  // centred on the digits
        return mask;
    };
    Paint icon_paint = paint;
    if (draw.chance(0.3)) {
        icon_paint.fill = white_paint.fill;
    }

    if (category == Category::icon_after) {
        lay_right(symbol(draw.real(0.55, 0.95)), icon_paint);
    }
    if (red_value) {
        if (label == Label::apart) {
            TextStyle small = style;
            small.digit_height = style.digit_height * draw.real(0.7, 0.85);
            lay_right(text_mask("MIL", small), paint);
            right += gap - std::max(2, static_cast<int>(digit * 0.25));
        }
        lay_right(text_mask(text, style), paint);
        shown = value;
    } else if (draw.chance(0.5)) {
        // A red symbol, a minus sign alone or a red label where a number could stand.
        switch (draw.integer(0, 2)) {
        case 0: lay_right(symbol(draw.real(0.55, 0.95)), paint); break;
        case 1: lay_right(symbol_mask(Symbol::bar, digit), paint); break;
        default: lay_right(text_mask("MIL", style), paint); break;
        }
    }
    if (category == Category::icon_before || (category == Category::none && draw.chance(0.3))) {
        right += gap / 2;
        lay_right(symbol(draw.real(0.5, 0.9)), icon_paint);
    }
    if (category == Category::shadow_white || draw.chance(0.45)) {
        right -= static_cast<int>(std::lround(digit * (category == Category::shadow_white ? draw.real(0.3, 1.0)
                                                                                          : draw.real(0.6, 2.0))));
        TextStyle white = style;
        white.digit_height = digit * draw.real(0.75, 1.0);
        lay_right(text_mask(std::to_string(draw.value(draw.integer(1, 4))), white), white_paint);
    }

    if (render_scale != 1) {
        picture = rescaled(picture, size.width, size.height, filter);
    }
    if (draw.chance(0.4)) {
        add_grain(picture, static_cast<float>(draw.real(0.005, 0.02)), draw.random);
    }
    if (category == Category::jpeg) {
        picture = jpeg_round_trip(picture, draw.integer(30, 75));
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [PER_CATEGORY_AND_FAMILY]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 10;
    mkdir(dir.c_str(), 0755);
    std::ofstream manifest(dir + "/manifest.tsv");
    for (std::size_t f = 0; f < families().size(); ++f) {
        const Family& family = families()[f];
        for (std::size_t c = 0; c < kCategoryNames.size(); ++c) {
            for (int i = 0; i < count; ++i) {
                const auto seed = static_cast<std::uint32_t>(7919u * (f + 1) + 104729u * (c + 1) + 31u * static_cast<std::uint32_t>(i));
                Size size{};
                std::optional<std::int32_t> shown;
                const Picture picture = make_crop(family, static_cast<Category>(c), seed, size, shown);
                char name[128];
                std::snprintf(name, sizeof name, "%s_%s_%02d_%dx%d.png", family.name, kCategoryNames[c], i, size.width,
                              size.height);
                if (!write_png(picture, dir + "/" + name)) {
                    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
                    return 1;
                }
                manifest << name << '\t' << kCategoryNames[c] << '\t' << (shown ? std::to_string(*shown) : "-")
                         << '\t' << family.half << '\t' << family.name << '\n';
            }
        }
    }
    return manifest.good() ? 0 : 1;
}
