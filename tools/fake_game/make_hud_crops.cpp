// SPDX-License-Identifier: MIT
// Writes a set of HUD-like crops with known values: PNG files and a manifest.tsv with one line per
// file: name, kind, expected value ("-" when the crop shows no value to read).
//
// Usage: varnel-make-hud-crops OUTPUT_DIR [PER_SIZE]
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

struct Size {
    int width;
    int height;
};

constexpr std::array<Size, 3> kSizes{{{410, 65}, {576, 91}, {768, 122}}};
constexpr std::array<const char*, 6> kFonts{"DejaVu Sans Bold", "Nimbus Sans Bold", "Nimbus Sans Narrow Bold",
                                            "DejaVu Sans Condensed Bold", "URW Gothic Demi", "Noto Sans Mono Bold"};
// Every shade passes the red rule; the antialiased edges do not all.
constexpr std::array<std::array<std::uint8_t, 3>, 5> kReds{
    {{220, 40, 40}, {200, 30, 60}, {255, 70, 50}, {180, 20, 30}, {240, 90, 80}}};

const char* kind_name(HudKind kind)
{
    switch (kind) {
    case HudKind::red_value: return "red";
    case HudKind::red_value_bare: return "bare";
    case HudKind::no_text: return "none";
    case HudKind::label_list: return "list";
    case HudKind::unknown: break;
    }
    return "?";
}

}  // namespace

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

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--frame") {
        return write_frame(argv[2], std::atoi(argv[3]), argc > 4 ? argv[4] : nullptr);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR [PER_SIZE]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int per_size = argc > 2 ? std::atoi(argv[2]) : 40;
    mkdir(dir.c_str(), 0755);
    std::ofstream manifest(dir + "/manifest.tsv");
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> mils(100, 1600);
    int index = 0;
    for (const Size size : kSizes) {
        for (int i = 0; i < per_size; ++i, ++index) {
            HudLook look;
            // Mostly red values; every tenth crop has no text, every tenth only the white list.
            look.kind = i % 10 == 3 ? HudKind::no_text
                        : i % 10 == 7 ? HudKind::label_list
                        : i % 5 == 1  ? HudKind::red_value_bare
                                      : HudKind::red_value;
            look.value = i % 13 == 5 ? mils(random) % 100 : mils(random);
            look.white_value = mils(random);
            look.font = kFonts[static_cast<std::size_t>(index) % kFonts.size()];
            const auto& red = kReds[static_cast<std::size_t>(index / 2) % kReds.size()];
            look.red = red[0];
            look.green = red[1];
            look.blue = red[2];
            look.text_scale = 0.38 + 0.02 * (index % 5);
            look.seed = static_cast<std::uint32_t>(index + 1);

            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
            cairo_t* cr = cairo_create(surface);
            varnel::fake_game::draw_band(cr, size.width, size.height, look);
            cairo_destroy(cr);
            char name[64];
            std::snprintf(name, sizeof name, "hud_%dx%d_%02d_%s.png", size.width, size.height, i, kind_name(look.kind));
            cairo_surface_write_to_png(surface, (dir + "/" + name).c_str());
            cairo_surface_destroy(surface);

            const bool has_value = look.kind != HudKind::no_text;
            manifest << name << '\t' << kind_name(look.kind) << '\t'
                     << (has_value ? std::to_string(look.value) : std::string("-")) << '\n';
        }
    }
    return 0;
}
