// SPDX-License-Identifier: MIT
#pragma once
// A block of pixels: a whole captured window image or the HUD crop cut out of it.

#include <cstdint>
#include <vector>

namespace varnel {

// 4 bytes per pixel in the order blue, green, red, alpha; rows top to bottom, each exactly
// 4 x width bytes. The blue byte of pixel (x, y) is at (x + width * y) * 4.
struct HudFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace varnel
