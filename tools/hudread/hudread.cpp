// SPDX-License-Identifier: MIT
// varnel-hudread: prints the red-mil reading the shell gives for a HUD crop, or with --frame for
// a whole window screenshot, cut to the HUD region first. It runs the shell's own recognition.
//
// Usage: varnel-hudread [--frame] IMAGE.png

#include <cstdio>
#include <cstring>
#include <string>

#include "hud_capture/hud_region.hpp"
#include "hud_platform.hpp"
#include "hud_recog/hud_recogniser.hpp"

int main(int argc, char** argv)
{
    using namespace varnel;
    bool whole_frame = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frame") == 0) {
            whole_frame = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || path != nullptr) {
            path = nullptr;
            break;
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr,
                     "usage: varnel-hudread [--frame] IMAGE.png\n"
                     "  Prints the red-mil reading (value, status, words) for a HUD crop, or with --frame\n"
                     "  for a whole game window screenshot, cut to the HUD region as the shell does.\n");
        return 2;
    }

    auto image = load_png_frame(path);
    if (!image) {
        std::fprintf(stderr, "varnel-hudread: %s\n", image.error().c_str());
        return 1;
    }
    HudFrame crop = std::move(image).value();
    if (whole_frame) {
        const auto region = hud_region(crop.width, crop.height);
        if (!region) {
            std::printf("%s\n", to_json(status_only("no-frame")).dump().c_str());
            return 0;
        }
        crop = copy_pixel_rows(crop.pixels.data(), std::size_t{crop.width} * 4, *region);
    }
    OcrEngineCell engines(create_ocr_engine);
    std::printf("%s\n", to_json(recognise_hud(crop, engines)).dump().c_str());
    return 0;
}
