// SPDX-License-Identifier: MIT
#pragma once
// Tesseract behind the OCR engine port. Loading a model costs 100-300 ms, so loaded engines are
// kept in a pool and reused by whichever thread recognises next; a thread takes one engine for
// the length of one recognition.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ports/ocr_engine.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace varnel {

class TesseractOcr final : public OcrEngine {
public:
    // Loads one engine for `language` (a Tesseract model name); throws when it cannot.
    explicit TesseractOcr(std::string language);
    ~TesseractOcr() override;
    TesseractOcr(const TesseractOcr&) = delete;
    TesseractOcr& operator=(const TesseractOcr&) = delete;

    const std::string& language() const { return language_; }
    // Loads engines until `count` are pooled, so the first readings do not pay for it.
    void warm_up(std::size_t count);

    std::optional<std::vector<HudWord>> recognise(const HudFrame& image, OcrPass pass) override;

private:
    struct Api;
    std::unique_ptr<Api> load() const;
    std::unique_ptr<Api> take();
    void give_back(std::unique_ptr<Api> api);

    std::string language_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Api>> idle_;
    std::size_t loaded_ = 0;
};

// Caps the OCR library's internal OpenMP threads at one per recognition: uncapped, its parallel
// loops oversubscribe small machines and make one recognition 4-5 times slower.
void limit_ocr_threads();

}  // namespace varnel
