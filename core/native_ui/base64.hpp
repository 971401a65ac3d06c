// SPDX-License-Identifier: MIT
#pragma once
// Bytes cross the page bridge as standard base64 text (RFC 4648, with padding).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace varnel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Refuses anything but the standard alphabet with correct padding; ASCII whitespace is skipped.
// Texts that would decode to more than `max_bytes` are refused before anything is allocated.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text, std::size_t max_bytes);

}  // namespace varnel
