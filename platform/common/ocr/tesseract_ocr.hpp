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

// How the HUD images are handed to Tesseract. The defaults are what read the generated crop set
// best; the benchmark varies them.
struct TesseractSettings {
    // The model that reads the HUD. The HUD shows only digits, signs and the MIL label, the same in
    // every language; the English model reads them best. Without it installed, the engine's own
    // language reads them. Empty: always the engine's language.
    std::string model = "eng";
    // Red pass: keep only the mask's text line, scale its glyphs to `red_glyph_height` pixels and
    // read it as one line. Off: the whole mask inverted, read as one block.
    bool prepare_red = true;
    int red_glyph_height = 26;
    // Red pass with the crop at hand: the glyphs of the line agree in colour within this much per
    // channel (0: colours are not compared).
    int red_colour_tolerance = 24;
    // Red pass: read a line that gave a value again with its glyphs `red_vote_low` and, when that
    // reads another value, `red_vote_high` pixels high, and keep the value two readings agree on;
    // none when no two do (0: one reading).
    int red_vote_low = 22;
    int red_vote_high = 34;
    // Only a reading whose least sure word is below this confidence (0-100) is put to the vote:
    // the sure ones were never outvoted on the tuning crops (101: every reading).
    int red_vote_below = 90;
    // Red pass: when the readings of the mask give no value they agree on, read the line drawn
    // from the crop's shades of its colour at `red_glyph_height` and `red_vote_low`, and keep the
    // value both of those readings give.
    bool red_shaded_retry = true;
    // Unfiltered pass: grey levels, the crop scaled to `unfiltered_height` pixels high. Off: the
    // crop's colours as they are.
    bool prepare_unfiltered = true;
    int unfiltered_height = 96;
    // Unfiltered pass: the crop's light text is read as dark text on a lighter page, without the
    // engine's inverted retry of unsure lines; a list value that three readings disagree on gets a
    // fourth from the crop as it is, with that retry. Off: only the crop as it is, retry included.
    bool invert_unfiltered = true;
    // Unfiltered pass: a reading that may be the HUD's list of labelled values is checked against
    // the crop's light text line read at `red_glyph_height` and, when they differ, at
    // `red_vote_high`; the value two readings agree on is kept.
    bool unfiltered_vote = true;
    // Unfiltered pass: the light text line is read on another engine while the whole crop is read.
    bool light_alongside = true;
    int unfiltered_mode = 11;        // Tesseract page segmentation mode (11: sparse text)
    int border = 12;  // blank pixels around a prepared image
    // The word lists of the language models only get in the way of numbers.
    bool dictionaries = false;
    // Red pass: when only the label was read, read the line once more without it. Unfiltered
    // pass: when the mean word confidence (0-100) is below `unfiltered_retry_below`, read the
    // crop's light text line as well and keep the surer reading.
    bool second_attempt = true;
    int unfiltered_retry_below = 60;
};

class TesseractOcr final : public OcrEngine {
public:
    // Loads one engine for `language` (a Tesseract model name); throws when it cannot.
    explicit TesseractOcr(std::string language, TesseractSettings settings = {});
    ~TesseractOcr() override;
    TesseractOcr(const TesseractOcr&) = delete;
    TesseractOcr& operator=(const TesseractOcr&) = delete;

    const std::string& language() const { return language_; }
    // The model actually loaded: settings.model when installed, else the language.
    const std::string& model() const { return model_; }
    // Loads engines until `count` are pooled, so the first readings do not pay for it.
    void warm_up(std::size_t count);

    std::optional<std::vector<HudWord>> recognise(const HudFrame& image, OcrPass pass) override;
    std::optional<std::vector<HudWord>> recognise_red(const HudFrame& mask, const HudFrame& crop) override;

private:
    std::optional<std::vector<HudWord>> recognise(const HudFrame& image, OcrPass pass, const HudFrame* crop);
    struct Api;
    std::unique_ptr<Api> load() const;
    std::unique_ptr<Api> load(const std::string& model) const;
    std::unique_ptr<Api> take();
    void give_back(std::unique_ptr<Api> api);

    std::string language_;
    std::string model_;
    TesseractSettings settings_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Api>> idle_;
    std::size_t loaded_ = 0;
};

// Caps the OCR library's internal OpenMP threads at one per recognition: uncapped, its parallel
// loops oversubscribe small machines and make one recognition 4-5 times slower.
void limit_ocr_threads();

// The engine for the first OCR language installed (see ocr_language_candidates), or null.
std::unique_ptr<OcrEngine> create_ocr_engine(TesseractSettings settings);

}  // namespace varnel
