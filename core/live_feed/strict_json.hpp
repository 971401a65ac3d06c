// SPDX-License-Identifier: MIT
#pragma once
// JSON text to a DOM for the CRCON readers. Two things nlohmann's own parser does not give us:
// objects keep every occurrence of a key (a record must refuse a field given twice, while a map
// lets the later value win), and nesting is limited, because a hostile server's deeply nested
// body would otherwise overflow the stack when the value is later written out or destroyed.

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "json.hpp"
#include "util/result.hpp"

namespace varnel {

inline constexpr std::size_t kMaxJsonDepth = 128;

enum class DuplicateKeys { unknown, keep_all, later_wins };

// Which object members a reader will look at. In a record object, members whose key is not in
// `record_keys` are checked for syntax but never built; an object under one of `map_keys` is a
// map and keeps every member. A reply of a hundred players carries a thousand or more values the
// shell ignores; not building them halves the cost of reading it.
struct KeyFilter {
    std::initializer_list<std::string_view> record_keys;
    std::initializer_list<std::string_view> map_keys;
};

// Exactly one JSON value with optional white space around it; anything else after it is an
// error. The error text is the parser's description with its position.
Result<Json> parse_json_text(std::string_view text, DuplicateKeys duplicates,
                             const KeyFilter* filter = nullptr);

}  // namespace varnel
