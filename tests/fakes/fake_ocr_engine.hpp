// SPDX-License-Identifier: MIT
#pragma once
// A fake of the OCR engine port: the test scripts its answers, and it keeps every read it was
// asked for. Reads may come from several threads at once.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/ocr_engine.hpp"

namespace varnel::testing {

class FakeOcrEngine : public OcrEngine {
public:
    // One read as the engine saw it, its pixels copied.
    struct Read {
        int width = 0;
        int height = 0;
        OcrPixels format = OcrPixels::unknown;
        std::vector<std::uint8_t> pixels;
        OcrRequest request;
    };
    using Answer = std::function<std::optional<std::vector<OcrWord>>(const Read&)>;

    explicit FakeOcrEngine(Answer answer = {}) : answer_(std::move(answer)) {}

    std::optional<std::vector<OcrWord>> read(const OcrImage& image, const OcrRequest& request) override
    {
        const std::size_t bytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                                  (image.format == OcrPixels::rgb ? 3u : 1u);
        Read read{image.width, image.height, image.format, std::vector<std::uint8_t>(image.pixels, image.pixels + bytes),
                  request};
        {
            std::lock_guard lock(mutex_);
            reads_.push_back(read);
        }
        // Answered outside the lock: an answer may wait for another thread's read.
        return answer_ ? answer_(read) : std::vector<OcrWord>{};
    }

    std::vector<Read> reads() const
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<Read> reads_;
};

// Words of one line, each `confidence` sure, laid out left to right 10 pixels apart.
inline std::vector<OcrWord> line_of(const std::vector<std::string>& texts, float confidence)
{
    std::vector<OcrWord> words;
    int left = 0;
    for (const auto& text : texts) {
        const int right = left + 8 * static_cast<int>(text.size());
        words.push_back(OcrWord{text, left, 0, right, 20, confidence});
        left = right + 10;
    }
    return words;
}

}  // namespace varnel::testing
