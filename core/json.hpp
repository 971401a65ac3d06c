// SPDX-License-Identifier: MIT
#pragma once
// The one JSON type of the bridge. Insertion order is kept, so payload records come out in the
// field order their owners define; code that needs sorted keys says so itself.

#include <string>

#include <nlohmann/json.hpp>

namespace varnel {

using Json = nlohmann::ordered_json;

// Compact JSON text for a page. Texts built from outside bytes are made valid UTF-8 where they
// are built; should one slip through, its bad bytes become U+FFFD here rather than an exception
// (nlohmann's default) that would lose the message or, on the UI thread, end the shell.
inline std::string to_page_text(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace varnel
