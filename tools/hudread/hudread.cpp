// SPDX-License-Identifier: MIT
// varnel-hudread: prints the red-mil reading the shell gives for a HUD crop, or with --frame for
// a whole window screenshot, cut to the HUD region first, or with --capture for the game window
// on screen, found and captured as the shell does. It runs the shell's own recognition.
//
// Usage: varnel-hudread [--frame] IMAGE.png | --capture
//        varnel-hudread [--frame] [--timed] (IMAGE.png... | --files LIST)
//
// One image alone prints its reading. Several images, a list of them (LIST: one path a line,
// "-" for standard input) or --timed print one line per image: its path, a tab, with --timed the
// milliseconds the reading took (recognition only, the file's decoding left out) and a tab, then
// the reading. The engine is loaded once for them all, so a bench can read a whole crop set in
// one run. A file that cannot be read is named on stderr; the others are still read, and the
// status is 1.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hud_capture/hud_capture.hpp"
#include "hud_capture/hud_region.hpp"
#include "hud_platform.hpp"
#include "hud_recog/hud_recogniser.hpp"

namespace {

using namespace varnel;

// The game window's HUD through the platform's capture layer: a status when there is none.
Result<HudFrame> capture_hud(std::string& status)
{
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

struct Options {
    bool whole_frame = false;
    bool live = false;
    bool timed = false;
    const char* list = nullptr;
    std::vector<std::string> images;
};

// Null when the command line is not one the tool takes.
std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--frame") {
            options.whole_frame = true;
        } else if (arg == "--capture") {
            options.live = true;
        } else if (arg == "--timed") {
            options.timed = true;
        } else if (arg == "--files" && i + 1 < argc && options.list == nullptr) {
            options.list = argv[++i];
        } else if (arg.empty() || arg.front() == '-') {
            return std::nullopt;  // --help, -h and anything unknown
        } else {
            options.images.emplace_back(arg);
        }
    }
    const bool any_image = options.list != nullptr || !options.images.empty();
    if (options.live == any_image || (options.list != nullptr && !options.images.empty()) ||
        (options.live && (options.whole_frame || options.timed))) {
        return std::nullopt;
    }
    return options;
}

// The image paths of a list: one a line, blank lines skipped, a Windows line end allowed.
bool read_list(const char* name, std::vector<std::string>& images)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (std::strcmp(name, "-") != 0) {
        file.open(name);
        if (!file) {
            return false;
        }
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            images.push_back(line);
        }
    }
    return !in->bad();
}

// The frame to read from one file: the file itself, or with `whole_frame` its HUD region (none
// when the frame is too small for one, as the shell reports it).
Result<std::optional<HudFrame>> load_crop(const std::string& path, bool whole_frame)
{
    auto image = load_png_frame(path);
    if (!image) {
        return make_error(image.error());
    }
    HudFrame crop = std::move(image).value();
    if (!whole_frame) {
        return std::optional<HudFrame>(std::move(crop));
    }
    const auto region = hud_region(crop.width, crop.height);
    if (!region) {
        return std::optional<HudFrame>();
    }
    return std::optional<HudFrame>(copy_pixel_rows(crop.pixels.data(), std::size_t{crop.width} * 4, *region));
}

int read_files(const Options& options)
{
    std::vector<std::string> images = options.images;
    if (options.list != nullptr && !read_list(options.list, images)) {
        std::fprintf(stderr, "varnel-hudread: cannot read the list %s\n", options.list);
        return 1;
    }
    const bool one_line_each = options.list != nullptr || options.timed || images.size() > 1;
    OcrEngineCell engines(create_ocr_engine);
    if (options.timed) {
        (void)engines.get();  // the model's load is no reading's time
    }
    int status = 0;
    for (const auto& path : images) {
        auto crop = load_crop(path, options.whole_frame);
        if (!crop) {
            std::fprintf(stderr, "varnel-hudread: %s\n", crop.error().c_str());
            status = 1;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const RedMilReading reading = *crop ? recognise_hud(**crop, engines) : status_only("no-frame");
        const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
        const std::string json = to_json(reading).dump();
        if (!one_line_each) {
            std::printf("%s\n", json.c_str());
        } else if (options.timed) {
            std::printf("%s\t%.2f\t%s\n", path.c_str(), spent.count(), json.c_str());
        } else {
            std::printf("%s\t%s\n", path.c_str(), json.c_str());
        }
        // A reader at the other end of a pipe sees each reading as it comes.
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: varnel-hudread [--frame] IMAGE.png | --capture\n"
                     "       varnel-hudread [--frame] [--timed] (IMAGE.png... | --files LIST)\n"
                     "  Prints the red-mil reading (value, status, words) for a HUD crop, with --frame\n"
                     "  for a whole game window screenshot, cut to the HUD region as the shell does, or\n"
                     "  with --capture for the game window on screen, captured as the shell does.\n"
                     "  Several images, or a list of them (one path a line, - for standard input), give\n"
                     "  one line each: the path, a tab and the reading; --timed adds the milliseconds\n"
                     "  the reading took before it.\n");
        return 2;
    }
    if (options->live) {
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
    return read_files(*options);
}
