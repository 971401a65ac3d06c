// SPDX-License-Identifier: MIT
#pragma once
// How the HUD crop and its red mask are put to the OCR engine: which images are read, how many
// times, and which reading is believed. The engine only reads the images it is given.

#include <optional>
#include <string_view>
#include <vector>

#include "hud_recog/hud_text_rules.hpp"
#include "ports/ocr_engine.hpp"
#include "types/hud_frame.hpp"

namespace varnel {

// The defaults are what read the generated crop set best; the benchmark varies them. They are
// set in code only.
struct HudReadSettings {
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
    // from the crop's shades of its colour at `red_glyph_height`, `red_vote_low` and (with
    // `red_shaded_heights` 3) `red_vote_high`, and keep the value all of those readings give;
    // with `red_shaded_checked`, only when the line's shapes bear it out as they must a sure
    // reading's.
    bool red_shaded_retry = true;
    int red_shaded_heights = 3;
    bool red_shaded_checked = true;
    // Red pass: a value is kept only when the shapes of its line bear it out (see RedPassReading).
    bool red_plausibility = true;
    // Red pass: the line is read a second way with the mask's small gaps closed. When closing
    // fills the notches of a pixel or dot-matrix font, a value the closed line does not give too
    // is refused; with `red_closed_rescue`, when the mask's line gave no value and closing
    // filled such notches, the closed line's value, the same at `red_glyph_height`,
    // `red_vote_low` and `red_vote_high`, borne out by its shapes as an unsure reading's must be,
    // and with no minus sign of the mask's line left unread before it, is kept.
    bool red_closed_check = true;
    // Off: on the tuning families it read a quarter more pixel-font values without a wrong one,
    // but on the held-out dot-matrix family it gave wrong values.
    bool red_closed_rescue = false;
    // Red pass: when at least `red_fill_share` of the crop is red, the mask is narrowed to each
    // of `red_fill_colours` common red colours of the crop's right part in turn (pixels within
    // `red_fill_difference` of it in L*a*b*), and the narrowed mask whose line holds the most
    // glyphs is read too: its value stands in for none, and a value the mask's line gave must
    // be its value too (0: not tried).
    int red_fill_colours = 8;
    double red_fill_share = 0.12;
    float red_fill_difference = 22;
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
    // Unfiltered pass: the light text line is read on another thread while the whole crop is read.
    bool light_alongside = true;
    OcrLayout unfiltered_layout = OcrLayout::sparse_text;
    int border = 12;  // blank pixels around a prepared image
    // Red pass: when only the label was read, read the line once more without it. Unfiltered
    // pass: when the mean word confidence (0-100) is below `unfiltered_retry_below`, read the
    // crop's light text line as well and keep the surer reading.
    bool second_attempt = true;
    int unfiltered_retry_below = 60;
};

// The HUD shows digits, a sign and the MIL label. The blank keeps neighbouring words apart; the
// unfiltered pass also allows the usual misreadings of the label, which the value rules fold back.
inline constexpr std::string_view kRedWhitelist = "0123456789+-MIL ";
inline constexpr std::string_view kUnfilteredWhitelist = "0123456789+-MIL|HN ";

// The red pass's outcome: its words, and whether a value it read was refused: the shapes of the
// line do not bear it out (a digit too many or too few, glyphs of other heights or off the
// baseline, a sign left unread, red scenery all around, the number far left of where the HUD
// draws it). A refused value is no value, and no other pass may stand in for it.
struct RedPassReading {
    std::optional<std::vector<HudWord>> words;
    bool refused = false;
};

RedPassReading read_red_pass(OcrEngine& engine, const HudFrame& mask, const HudFrame* crop,
                             const HudReadSettings& settings);

// The red pass: the words of the red mask's text, in pixels of the mask. With `crop` (the image
// the mask was made from, of the same size), its colours tell the HUD's text from red scenery
// that passed the colour rule. Nothing when the mask is not a whole image or the engine failed.
// A refused value's words are left out.
std::optional<std::vector<HudWord>> read_red_text(OcrEngine& engine, const HudFrame& mask, const HudFrame* crop,
                                                  const HudReadSettings& settings);

// The unfiltered pass: the words of the crop as captured, in pixels of the crop. Nothing when the
// crop is not a whole image or the engine failed.
std::optional<std::vector<HudWord>> read_unfiltered(OcrEngine& engine, const HudFrame& crop,
                                                    const HudReadSettings& settings);

}  // namespace varnel
