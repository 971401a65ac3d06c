// SPDX-License-Identifier: MIT
#pragma once
// JSON text to a DOM for the CRCON readers. Two things nlohmann's own parser does not give us:
// objects keep every occurrence of a key (a record must refuse a field given twice, while a map
// lets the later value win), and nesting is limited, because a hostile server's deeply nested
// body would otherwise overflow the stack when the value is later written out or destroyed.

#include <cstddef>
#include <string_view>

#include "json.hpp"
#include "util/result.hpp"

namespace varnel {

inline constexpr std::size_t kMaxJsonDepth = 128;

enum class DuplicateKeys { unknown, keep_all, later_wins };

// Exactly one JSON value with optional white space around it; anything else after it is an
// error. The error text is the parser's description with its position.
Result<Json> parse_json_text(std::string_view text, DuplicateKeys duplicates);

}  // namespace varnel
