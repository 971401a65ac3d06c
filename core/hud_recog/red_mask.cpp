// SPDX-License-Identifier: MIT
#include "hud_recog/red_mask.hpp"

namespace varnel {

HudFrame red_mask(const HudFrame& image)
{
    HudFrame mask;
    mask.width = image.width;
    mask.height = image.height;
    mask.pixels.resize(image.pixels.size());
    const std::size_t whole = image.pixels.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const std::uint8_t level = strongly_red(image.pixels[i + 2], image.pixels[i + 1], image.pixels[i]) ? 255 : 0;
        mask.pixels[i] = level;
        mask.pixels[i + 1] = level;
        mask.pixels[i + 2] = level;
        mask.pixels[i + 3] = 255;
    }
    return mask;
}

}  // namespace varnel
