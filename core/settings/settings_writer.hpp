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
#include "util/utf8.hpp"  // is_valid_utf8, used with these

namespace varnel {

// Fails only on a string that is not valid UTF-8, or a number that is not finite.
Result<std::string> write_settings_json(const Json& value);

// True when `text` (valid UTF-8) holds only Unicode white space, or nothing at all.
bool is_blank_text(std::string_view text);

}  // namespace varnel
