// SPDX-License-Identifier: MIT
#include "hud_recog/red_mask.hpp"

namespace varnel {

// Builds the mask by handing mask_where the strongly_red test for each pixel.
HudFrame red_mask(const HudFrame& image)
{
    return mask_where(image, [](int red, int green, int blue) { return strongly_red(red, green, blue); });
}

}  // namespace varnel
