// SPDX-License-Identifier: MIT
#pragma once
// Coverage masks of HUD text and symbols, drawn by one of three unrelated code paths: Pango's
// layout, Cairo's own "toy" text API, or hand-made bitmap fonts. Colours, outlines and shadows
// are put on the masks afterwards (picture.hpp), the same way for every path.

#include <string>
#include <vector>

namespace varnel::hud_families {

// Coverage 0 to 1 per pixel, cut to the ink with a little margin.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<float> alpha;
    int baseline = 0;  // the text's baseline, in rows of the mask
    float at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f : alpha[static_cast<std::size_t>(y * width + x)];
    }
};

enum class TextPath {
    unknown,
    pango,      // Pango layout, hinting and subpixel positioning as Pango does them
    cairo_toy,  // cairo_show_text with a font face chosen by family, slant and weight
    bitmap,     // a 5x7 pixel font, each pixel a square
    bitmap_dots,  // the same font emboldened, each pixel a round dot
    lcd_cells,    // a 5x7 font of another design, each pixel a square cell with seams between
    lcd_dots,     // that font emboldened, each pixel a round dot (as bitmap_dots draws)
};

struct TextStyle {
    TextPath path = TextPath::pango;
    std::string font;          // Pango description, or the toy API's family name
    bool bold = true;          // the toy API's weight
    bool antialias = true;     // the toy API: grey edges or hard ones
    double digit_height = 20;  // the height of a digit, in pixels
};

Mask text_mask(const std::string& text, const TextStyle& style);

enum class Symbol {
    unknown,
    diamond,          // a filled diamond
    diamond_outline,  // a diamond's outline
    circle,
    triangle,         // pointing up
    chevron,          // ">" drawn as two strokes
    crosshair,        // a ring with a cross
    bar,              // a short horizontal bar, as a minus sign drawn apart
};

// A symbol `size` pixels high, with the baseline at its bottom.
Mask symbol_mask(Symbol symbol, double size);

// The mask grown by `radius` pixels (an outline's coverage), and blurred by a box of `radius`.
Mask dilate(const Mask& mask, int radius);
Mask box_blur(const Mask& mask, int radius);

}  // namespace varnel::hud_families
