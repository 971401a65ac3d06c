// SPDX-License-Identifier: MIT
#pragma once
// Tesseract behind the OCR engine port. Loading a model costs 100-300 ms, so loaded engines are
// kept in a pool and reused by whichever thread reads next; a read leases one engine for its
// length, so reads on several threads at once each have their own.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ports/ocr_engine.hpp"

namespace varnel {

// Whether the language model's word lists are loaded.
enum class Dictionaries {
    unknown,
    on,
    off,
};

// How the engines are loaded. The defaults are what read the generated crop set best; the
// benchmark varies them, in code.
struct TesseractOptions {
    // The model that reads. The HUD shows only digits, signs and the MIL label, the same in every
    // language; the English model reads them best. Without it installed, the engine's own
    // language reads them. Empty: always the engine's language.
    std::string model = "eng";
    // The word lists of the language models only get in the way of numbers.
    Dictionaries dictionaries = Dictionaries::off;
};

class TesseractOcr final : public OcrEngine {
public:
    // Loads one engine for `language` (a Tesseract model name); throws when it cannot.
    explicit TesseractOcr(std::string language, TesseractOptions options = {});
    ~TesseractOcr() override;
    TesseractOcr(const TesseractOcr&) = delete;
    TesseractOcr& operator=(const TesseractOcr&) = delete;

    const std::string& language() const { return language_; }
    // The model actually loaded: options.model when installed, else the language.
    const std::string& model() const { return model_; }
    // Loads engines until `count` are pooled, so the first readings do not pay for it.
    void warm_up(std::size_t count);

    std::optional<std::vector<OcrWord>> read(const OcrImage& image, const OcrRequest& request) override;

private:
    struct Api;
    class Lease;
    std::unique_ptr<Api> load(const std::string& model) const;

    std::string language_;
    std::string model_;
    TesseractOptions options_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Api>> idle_;
    std::size_t loaded_ = 0;
};

// Caps the OCR library's internal OpenMP threads at one per recognition: uncapped, its parallel
// loops oversubscribe small machines and make one recognition 4-5 times slower. The setting
// belongs to the calling thread; every read sets it for its own.
void limit_ocr_threads();

// The engine for the first OCR language installed (see ocr_language_candidates), or null.
std::unique_ptr<OcrEngine> create_ocr_engine(TesseractOptions options);

}  // namespace varnel
