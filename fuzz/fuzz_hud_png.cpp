// SPDX-License-Identifier: MIT
// What varnel-hudread does with an image file, with the recognition engine replaced by words taken
// from the input: the PNG read, the HUD region of a whole frame, the red mask, the images prepared
// for the engine, the readings compared, and the rules that turn words into a reading.
//
// Input: one flag byte (bit 0: a whole frame, else a crop), two bytes giving the length of the
// words part, the words part (one word per line; a line "||" ends the red pass's words and starts
// the unfiltered pass's; every read of a pass gives them), then the PNG file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hud_capture/hud_region.hpp"
#include "hud_platform.hpp"
#include "hud_recog/hud_reading.hpp"
#include "hud_recog/hud_recogniser.hpp"
#include "settings/settings_writer.hpp"

namespace {

using namespace varnel;

class ScriptedOcr : public OcrEngine {
public:
    std::optional<std::vector<OcrWord>> read(const OcrImage& image, const OcrRequest& request) override
    {
        // The image must be whole: the engine would read every one of its pixels.
        const std::size_t bytes_per_pixel = image.format == OcrPixels::rgb ? 3 : 1;
        if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
            __builtin_trap();
        }
        const std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                                 bytes_per_pixel;
        sum_ += std::size_t{image.pixels[0]} + image.pixels[size - 1];
        return request.whitelist == kRedWhitelist ? red : raw;
    }
    std::vector<OcrWord> red;
    std::vector<OcrWord> raw;

private:
    std::size_t sum_ = 0;  // the first and last pixels read, so a short image shows under ASan
};

void split_words(std::string_view text, ScriptedOcr& ocr)
{
    std::vector<OcrWord>* list = &ocr.red;
    int index = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line == "||") {
            list = &ocr.raw;
            continue;
        }
        if (!is_valid_utf8(line)) {
            continue;  // the engine gives UTF-8 only
        }
        const int left = (index * 37) % 200;
        const int top = (index % 4) * 14;
        list->push_back(OcrWord{std::string(line), left, top, left + static_cast<int>(line.size()) * 6, top + 12,
                                static_cast<float>((index * 29) % 101)});
        ++index;
    }
}

// The file as the tool would find it on disk, without touching the disk.
Result<HudFrame> load_from_memory(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("hud.png", MFD_CLOEXEC);
    if (fd < 0) {
        __builtin_trap();
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            __builtin_trap();
        }
        written += static_cast<std::size_t>(n);
    }
    auto frame = load_png_frame("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    const bool whole_frame = (data[0] & 1) != 0;
    const std::size_t words_size = std::min<std::size_t>(data[1] | (std::size_t{data[2]} << 8), size - 3);
    auto engine = std::make_unique<ScriptedOcr>();
    split_words(std::string_view(reinterpret_cast<const char*>(data) + 3, words_size), *engine);

    auto image = load_from_memory(data + 3 + words_size, size - 3 - words_size);
    if (!image) {
        return 0;
    }
    HudFrame crop = std::move(image).value();
    if (whole_frame) {
        const auto region = hud_region(crop.width, crop.height);
        if (!region) {
            return 0;
        }
        crop = copy_pixel_rows(crop.pixels.data(), std::size_t{crop.width} * 4, *region);
    }
    OcrEngineCell engines([&engine]() -> std::unique_ptr<OcrEngine> { return std::move(engine); });
    (void)to_json(recognise_hud(crop, engines)).dump();
    return 0;
}
