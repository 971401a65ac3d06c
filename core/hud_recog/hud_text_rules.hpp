// SPDX-License-Identifier: MIT
#pragma once
// How recognised HUD words become a red-mil value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// One recognised word of the HUD. Coordinates are pixels of the image the word was read from
// (the HUD crop, or its red mask of the same size).
struct HudWord {
    std::string text;  // UTF-8
    float left = 0;
    float right = 0;  // left + width
    float top = 0;
};

// The signed decimal number a word starts with, after trimming white space: an optional "+",
// "-" or U+2212 sign, then ASCII digits up to the first other character. Nothing without a digit
// or when the number does not fit in 32 bits ("12.5" gives 12, "MIL1234" nothing).
std::optional<std::int32_t> parse_leading_int(std::string_view text);

// The value of the parseable word furthest to the right; of words sharing that right edge, the
// last one wins.
std::optional<std::int32_t> pick_value(const std::vector<HudWord>& words);

// True when the upper-cased text, with the usual misreadings folded (1, L, |, U+0130 to I; H, N to
// M), ends in "MII": MIL, M1L, MI|, HIL, NIL, with or without a number in front.
bool is_mil_label(std::string_view text);

}  // namespace varnel
