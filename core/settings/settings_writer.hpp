// SPDX-License-Identifier: MIT
#pragma once
// The one text form of the settings file: two-space indent, object members sorted byte-wise at
// every level, integral numbers without a fraction, other numbers in their shortest exact form,
// only the escapes JSON requires, no final line feed. A file written twice from equal values is
// byte-for-byte the same, whatever order the page built its object in.

#include <string>
#include <string_view>

#include "json.hpp"
#include "util/result.hpp"

namespace varnel {

// Fails only on a string that is not valid UTF-8, or a number that is not finite.
Result<std::string> write_settings_json(const Json& value);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// True when `text` (valid UTF-8) holds only Unicode white space, or nothing at all.
bool is_blank_text(std::string_view text);

}  // namespace varnel
