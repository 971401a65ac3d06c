// SPDX-License-Identifier: MIT
#pragma once
// The fixed rules of the game window capture: which process image is the game, where the HUD
// region lies in a window image, and how rows are copied out of a padded pixel buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ports/game_capture.hpp"
#include "types/hud_frame.hpp"

namespace varnel {

inline constexpr std::array<std::string_view, 2> kGameImageNames{"HLL-Win64-Shipping.exe", "HLL.exe"};

// The file name after the last backslash (forward slashes are not separators), ASCII-lower-cased,
// equal to one of kGameImageNames lower-cased the same way.
bool is_game_image_path(std::string_view path);

// The HUD region of a W x H window image: the right-hand 30 % of the width, in a band that starts
// at 78 % of the height and is 8.5 % of it tall. Computed in single precision, as the values
// were tuned on. Nothing when the region is empty.
std::optional<PixelRect> hud_region(std::uint32_t width, std::uint32_t height);

// Copies `rect` out of a BGRA buffer whose rows are `row_pitch` bytes apart (row_pitch may be
// larger than 4 x the buffer's width). The caller keeps `rect` inside the buffer.
HudFrame copy_pixel_rows(const std::uint8_t* pixels, std::size_t row_pitch, const PixelRect& rect);

}  // namespace varnel
