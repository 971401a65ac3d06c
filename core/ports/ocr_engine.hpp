// SPDX-License-Identifier: MIT
#pragma once
// Optical character recognition of one small image: the words an OCR library finds in it, with
// their boxes and how sure it is of each. What the images are and what their words mean is the
// HUD reader's business (hud_recog/); an engine only reads.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

// How the pixels of an image are laid out.
enum class OcrPixels {
    unknown,
    grey,  // one byte per pixel
    rgb,   // red, green, blue bytes per pixel
};

// An image to read; the engine only looks at it during the call. Rows top to bottom, no padding.
struct OcrImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    OcrPixels format = OcrPixels::grey;
};

// How the text lies in the image.
enum class OcrLayout {
    unknown,
    single_line,   // one line of text
    single_block,  // one block of lines
    sparse_text,   // words anywhere, in no particular order
};

// Whether the engine, unsure of a line, may read it once more inverted (light text on dark).
enum class InvertedRetry {
    unknown,
    on,
    off,
};

struct OcrRequest {
    OcrLayout layout = OcrLayout::single_line;
    std::string whitelist;  // the only characters the engine may read; empty: any
    InvertedRetry inverted_retry = InvertedRetry::on;
};

// One recognised word. The box is in pixels of the image read; right and bottom are one past it.
struct OcrWord {
    std::string text;  // UTF-8, no blanks around it, never empty
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    float confidence = 0;  // 0 to 100
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // Blocking; may be called from several threads at once. Returns the words in reading order
    // (lines top to bottom, words left to right), or nothing when the image could not be read
    // (no engine free to load, or the library failed).
    virtual std::optional<std::vector<OcrWord>> read(const OcrImage& image, const OcrRequest& request) = 0;
};

// Creates the engine, or returns null when no recognition language can be loaded.
using OcrEngineFactory = std::function<std::unique_ptr<OcrEngine>()>;

}  // namespace varnel
