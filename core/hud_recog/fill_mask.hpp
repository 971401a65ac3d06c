// SPDX-License-Identifier: MIT
#pragma once
// A second red mask for crops where red is everywhere: the HUD fills its text with one colour,
// so the red mask narrowed to the pixels near one fill colour, measured in CIE L*a*b*, parts the
// glyphs from red scenery of other shades that the colour rule lets through with them.

#include <vector>

#include "hud_recog/hud_text_image.hpp"
#include "types/hud_frame.hpp"

namespace varnel {

// A colour in CIE L*a*b* (D65 white): distances in it follow how far apart colours look.
struct LabColour {
    float l = 0;
    float a = 0;
    float b = 0;
};

// The L*a*b* colour of an sRGB colour, to the nearest of 32 levels per channel.
LabColour lab_colour(int red, int green, int blue);

// The Euclidean distance of two L*a*b* colours (CIE 1976 colour difference).
float colour_difference(const LabColour& x, const LabColour& y);

// The share (0 to 1) of a red mask's pixels that are red.
double red_share(const HudFrame& mask);

// Colours that many of the crop's red pixels (as the red mask counts them) in its right
// `right_share` share, where the HUD draws its number, gather around: at most `count`, the most
// common first, each the mean of its pixels, no two close to each other. Empty for a crop with
// no red pixel there.
std::vector<ocr::Colour> red_fill_colours(const HudFrame& crop, int count, double right_share);

// The red mask of `crop` narrowed to the pixels whose colour differs from `fill` by at most
// `difference` in L*a*b*: white where so, opaque black elsewhere, as red_mask draws it.
HudFrame fill_mask(const HudFrame& crop, const ocr::Colour& fill, float difference);

}  // namespace varnel
