// SPDX-License-Identifier: MIT
#pragma once

#include "types/hud_frame.hpp"

namespace varnel {

// Whether a colour is strongly red: R >= 141, R - G >= 46 and R - B >= 26.
constexpr bool strongly_red(int red, int green, int blue)
{
    return red >= 141 && red - green >= 46 && red - blue >= 26;
}

// White (255, 255, 255, 255) where a pixel is strongly red, opaque black elsewhere, same size;
// alpha is not looked at.
HudFrame red_mask(const HudFrame& image);

}  // namespace varnel
