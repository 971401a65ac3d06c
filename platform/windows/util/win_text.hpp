// SPDX-License-Identifier: MIT
#pragma once
// Text at the Win32 edge: UTF-8 inside the shell, UTF-16 in every W function, and the system's
// own wording for error codes.

#include <string>
#include <string_view>

namespace varnel::win {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring to_wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// The system's message for a Win32 error code (GetLastError, WinHTTP codes), without the trailing
// line break, or "error N" when the system has none.
std::string error_text(unsigned long code);
// error_text(GetLastError()).
std::string last_error_text();

}  // namespace varnel::win
