// SPDX-License-Identifier: MIT
#pragma once

#include "types/hud_frame.hpp"

namespace varnel {

// White (255, 255, 255, 255) where a pixel is strongly red, opaque black elsewhere, same size.
// Red means R >= 141, R - G >= 46 and R - B >= 26; alpha is not looked at.
HudFrame red_mask(const HudFrame& image);

}  // namespace varnel
