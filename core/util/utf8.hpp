// SPDX-License-Identifier: MIT
#pragma once
// Texts made from outside bytes (a server's reply, a truncated library message) end up in JSON
// strings for the pages, and a JSON string must be valid UTF-8.

#include <string>
#include <string_view>

namespace varnel {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every byte that is not part of a well-formed UTF-8 sequence written as "\xHH"
// (so a stray 0xE9 reads "\xE9"); valid text comes back unchanged.
std::string escape_invalid_utf8(std::string_view text);

}  // namespace varnel
