// SPDX-License-Identifier: MIT
#pragma once
// Turns a HUD crop into one red-mil reading: the red text first, then MIL-labelled words of the
// unfiltered crop as a fallback. How each pass is read is in hud_reading.hpp.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hud_recog/hud_reading.hpp"
#include "json.hpp"
#include "ports/ocr_engine.hpp"
#include "types/hud_frame.hpp"

namespace varnel {

struct RedMilReading {
    std::optional<std::int32_t> value;
    std::string status;  // "ok", "ok-fallback", "no-red-detected", "no-text", ... (see red_mil_reader.hpp)
    std::string words;   // recognised text of both passes, or empty
};

// {"value": number or null, "status": ..., "words": ...}, keys in that order.
Json to_json(const RedMilReading& reading);
// A reading that carries only an outcome code.
RedMilReading status_only(std::string status);

// The process's one OCR engine, created on first use. The outcome, an engine or none, is kept for
// the life of the process; callers arriving during creation wait for it.
class OcrEngineCell {
public:
    explicit OcrEngineCell(OcrEngineFactory create) : create_(std::move(create)) {}
    OcrEngine* get();

private:
    OcrEngineFactory create_;
    std::once_flag once_;
    std::unique_ptr<OcrEngine> engine_;
};

// "{raw texts}  ||RED: {red texts}", each list joined by " | ".
std::string words_text(const std::vector<HudWord>& raw, const std::vector<HudWord>& red);

// The reading the two passes' words give (a pass that failed gives none): the value of the red
// words ("ok"), else that of the MIL-labelled words of the unfiltered pass when there are two or
// more ("ok-fallback"), else none ("no-red-detected", or "no-text" without unfiltered words).
RedMilReading reading_from_passes(const std::vector<HudWord>& red, const std::vector<HudWord>& raw);

// Blocking; never fails: every failure is an outcome code ("engine-init-failed" without engine).
// The two passes run side by side.
RedMilReading recognise_hud(const HudFrame& crop, OcrEngineCell& engines, const HudReadSettings& settings = {});

}  // namespace varnel
