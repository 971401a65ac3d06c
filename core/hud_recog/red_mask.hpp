// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/hud_frame.hpp"

namespace varnel {

// Whether a colour is strongly red: R >= 141, R - G >= 46 and R - B >= 26.
constexpr bool strongly_red(int red, int green, int blue)
{
    return red >= 141 && red - green >= 46 && red - blue >= 26;
}

// White (255, 255, 255, 255) where `keep(red, green, blue)` holds for a pixel, opaque black
// elsewhere, same size; alpha is not looked at.
template <typename Keep>
HudFrame mask_where(const HudFrame& image, Keep keep)
{
    HudFrame mask;
    mask.width = image.width;
    mask.height = image.height;
    mask.pixels.resize(image.pixels.size());
    const std::size_t whole = image.pixels.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const std::uint8_t level = keep(image.pixels[i + 2], image.pixels[i + 1], image.pixels[i]) ? 255 : 0;
        mask.pixels[i] = level;
        mask.pixels[i + 1] = level;
        mask.pixels[i + 2] = level;
        mask.pixels[i + 3] = 255;
    }
    return mask;
}

// White where a pixel is strongly red, opaque black elsewhere (mask_where).
HudFrame red_mask(const HudFrame& image);

}  // namespace varnel
