// SPDX-License-Identifier: MIT
// varnel-hudread: prints the red-mil reading the shell gives for a HUD crop, or with --frame for
// a whole window screenshot, cut to the HUD region first, or with --capture for the game window
// on screen, found and captured as the shell does. It runs the shell's own recognition.
//
// Usage: varnel-hudread [--frame] IMAGE.png | --capture

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "hud_capture/hud_capture.hpp"
#include "hud_capture/hud_region.hpp"
#include "hud_platform.hpp"
#include "hud_recog/hud_recogniser.hpp"

namespace {

// The game window's HUD through the platform's capture layer: a status when there is none.
varnel::Result<varnel::HudFrame> capture_hud(std::string& status)
{
    using namespace varnel;
    auto windows = make_game_window_source();
    auto layer = make_capture_layer();
    HudCapture capture(*windows, *layer);
    const auto started = capture.ensure_capture();
    if (!started || *started != CaptureStatus::running) {
        status = "no-hll-window";
        return make_error(started ? "no game window" : started.error());
    }
    // The first frame follows the session's start on the layer's thread.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        auto crop = capture.crop_hud();
        if (!crop) {
            status = "capture-error: " + crop.error();
            return make_error(crop.error());
        }
        if (crop->has_value()) {
            return std::move(**crop);
        }
        if (std::chrono::steady_clock::now() > give_up) {
            status = "no-frame";
            return make_error("no frame");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace varnel;
    bool whole_frame = false;
    bool live = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frame") == 0) {
            whole_frame = true;
        } else if (std::strcmp(argv[i], "--capture") == 0) {
            live = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || path != nullptr) {
            path = nullptr;
            break;
        } else {
            path = argv[i];
        }
    }
    if (live && path == nullptr && !whole_frame) {
        std::string status;
        auto crop = capture_hud(status);
        if (!crop) {
            std::printf("%s\n", to_json(status_only(status)).dump().c_str());
            return 0;
        }
        OcrEngineCell engines(create_ocr_engine);
        std::printf("%s\n", to_json(recognise_hud(*crop, engines)).dump().c_str());
        return 0;
    }
    if (path == nullptr || live) {
        std::fprintf(stderr,
                     "usage: varnel-hudread [--frame] IMAGE.png | --capture\n"
                     "  Prints the red-mil reading (value, status, words) for a HUD crop, with --frame\n"
                     "  for a whole game window screenshot, cut to the HUD region as the shell does, or\n"
                     "  with --capture for the game window on screen, captured as the shell does.\n");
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
