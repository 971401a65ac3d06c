// SPDX-License-Identifier: MIT
#include "hud_capture/hud_region.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace varnel {

namespace {

// Pure calculations for the window capture, with no state between calls: matching a process image
// path against the game's names, placing the HUD rectangle in a window image, and copying a
// rectangle out of a buffer with padded rows. hud_region() clips its result to the given size, so
// the rectangle suits copy_pixel_rows(), which checks no bounds itself, as long as the buffer
// really has that size.
char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ascii_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Truncation toward zero into a signed 32-bit integer, saturating; NaN gives 0.
std::int32_t trunc_to_i32(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // The range is checked before the cast because converting an out-of-range float to an integer
    // is undefined. The bound is 2^31, which a float holds exactly, unlike the largest 32-bit
    // integer.
    if (value >= 2147483648.0f) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

bool is_game_image_path(std::string_view path)
{
    const auto slash = path.rfind('\\');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::any_of(kGameImageNames.begin(), kGameImageNames.end(),
                       [&](std::string_view game) { return equal_ascii_nocase(name, game); });
}

std::optional<PixelRect> hud_region(std::uint32_t width, std::uint32_t height)
{
    // Each product is rounded to single precision before truncation: at some sizes the
    // double-precision product would land on the other side of an integer.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // For 1920 x 1080 the products truncate to 1344, 842 and 91, giving a rectangle at (1344, 842)
    // of 576 x 91.
    const float ax = w * 0.7f;
    const float by = h * 0.78f;
    const float ch = h * 0.085f;
    const std::int64_t a = trunc_to_i32(ax);
    const std::int64_t b = trunc_to_i32(by);
    const std::int64_t c = trunc_to_i32(ch);
    const std::int64_t x0 = std::max<std::int64_t>(a, 0);
    const std::int64_t y0 = std::max<std::int64_t>(b, 0);
    // The sum is taken in 64 bits, so it cannot overflow. Below 12 pixels of height the band
    // truncates to zero rows and the result is empty.
    const std::int64_t y1 = std::max<std::int64_t>(std::min<std::int64_t>(height, b + c), 0);
    const std::int64_t crop_width = static_cast<std::int64_t>(width) - x0;
    const std::int64_t crop_height = y1 - y0;
    if (crop_width <= 0 || crop_height <= 0) {
        return std::nullopt;
    }
    return PixelRect{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                     static_cast<std::uint32_t>(crop_width), static_cast<std::uint32_t>(crop_height)};
}

HudFrame copy_pixel_rows(const std::uint8_t* pixels, std::size_t row_pitch, const PixelRect& rect)
{
    HudFrame out;
    out.width = rect.width;
    out.height = rect.height;
    const std::size_t row_bytes = std::size_t{rect.width} * 4;
    out.pixels.resize(row_bytes * rect.height);
    for (std::uint32_t row = 0; row < rect.height; ++row) {
        // The source advances by row_pitch, the output by row_bytes, so padding is dropped.
        // Widening to size_t comes before the multiplication, which 32 bits might not hold.
        const std::uint8_t* from = pixels + (std::size_t{rect.y} + row) * row_pitch + std::size_t{rect.x} * 4;
        std::memcpy(out.pixels.data() + row * row_bytes, from, row_bytes);
    }
    return out;
}

}  // namespace varnel
