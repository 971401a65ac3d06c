// SPDX-License-Identifier: MIT
#pragma once
// Optical character recognition of a small image: the words found, with their boxes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "types/hud_frame.hpp"

namespace varnel {

// One recognised word. Coordinates are pixels of the recognised image.
struct HudWord {
    std::string text;  // UTF-8
    float left = 0;
    float right = 0;  // left + width
    float top = 0;
};

// What the image holds, so the engine can tune itself for it; the meaning of the words found
// does not depend on it.
enum class OcrPass {
    unknown,
    red_text,    // the red mask: white text on black, only the HUD's red text
    unfiltered,  // the HUD crop as captured
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // Blocking; may be called from several threads at once. Returns the words in reading order
    // (lines top to bottom, words left to right), or nothing when recognition failed.
    virtual std::optional<std::vector<HudWord>> recognise(const HudFrame& image, OcrPass pass) = 0;
    // The red pass, given also the crop the mask was made from (the same size): its colours can
    // tell the HUD's text from red scenery that passed the colour rule. Coordinates are pixels of
    // the mask. An engine that has no use for the colours reads the mask alone.
    virtual std::optional<std::vector<HudWord>> recognise_red(const HudFrame& mask, const HudFrame& crop)
    {
        (void)crop;
        return recognise(mask, OcrPass::red_text);
    }
};

// Creates the engine, or returns null when no recognition language can be loaded.
using OcrEngineFactory = std::function<std::unique_ptr<OcrEngine>()>;

}  // namespace varnel
