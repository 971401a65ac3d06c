// SPDX-License-Identifier: MIT
#pragma once
// Address clean-up shared by the live feed and the request proxy.

#include <string_view>

namespace varnel {

// Removes Unicode White_Space characters (UTF-8) from both ends.
std::string_view trim_unicode_whitespace(std::string_view text);
// Removes every trailing '/'.
std::string_view strip_trailing_slashes(std::string_view text);

}  // namespace varnel
