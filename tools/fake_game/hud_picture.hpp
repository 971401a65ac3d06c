// SPDX-License-Identifier: MIT
#pragma once
// Draws a HUD-like picture: a busy background and, in the HUD band at the bottom right, a red
// number with its MIL label and white text beside it. Shared by the fake game and the crop set.

#include <cstdint>
#include <optional>
#include <string>

#include <cairo.h>

namespace varnel::fake_game {

enum class HudKind {
    unknown,
    red_value,          // red number + red MIL at the right, a white number at the left
    red_value_bare,     // red number without label
    no_text,            // background only
    label_list,         // no red: white "nnnnMIL" entries, the HUD's list as a fallback
};

// Where the MIL label of the red number sits.
enum class MilLabel {
    unknown,
    apart,   // a smaller "MIL" a little to the right (the game's usual look)
    joined,  // "1234MIL", one word
    spaced,  // "1234 MIL", a full blank between
    absent,
};

// What lies behind the HUD text.
enum class Scenery {
    unknown,
    muted,    // greens, browns and greys with light spots
    dark,     // dark and nearly flat
    bright,   // sky, sand and concrete
    reddish,  // brick, rust and dark red: some of it passes the red rule
    orange,   // fire, sunset and autumn leaves: much of it passes the red rule
};

struct HudLook {
    HudKind kind = HudKind::red_value;
    std::int32_t value = 1180;
    std::string value_text;              // drawn instead of `value` when set (e.g. "0450", "-75")
    std::int32_t white_value = 950;      // the white number (or the first list entry)
    bool white_number = true;            // red_value: a white number left of the red one
    double white_gap = 1.5;              // its distance from the red number, in text heights
    MilLabel mil = MilLabel::apart;
    std::string font = "DejaVu Sans Bold";
    double text_scale = 0.42;            // text height as a share of the band's height
    std::uint8_t red = 220, green = 40, blue = 40;  // the red text's colour
    Scenery scenery = Scenery::muted;
    std::uint32_t seed = 1;              // background variation
    double render_scale = 1.0;           // below 1: drawn that much smaller and scaled up (a game
                                         // rendering below the screen's resolution)
};

// The whole scene for a window of `width` x `height`: the band is the right 30 % of the width,
// starting at 78 % of the height and 8.5 % of it tall.
void draw_scene(cairo_t* cr, int width, int height, const HudLook& look);

// Only the HUD band, filling a `width` x `height` surface (the size of a crop).
void draw_band(cairo_t* cr, int width, int height, const HudLook& look);

}  // namespace varnel::fake_game
