// SPDX-License-Identifier: MIT
#pragma once
// How varnel.exe stops when it cannot run: the line on stderr and in the log file (for scripts,
// tests and support) and a message box (for the player, who has no console), then exit status 1.

#include <string>

namespace varnel::win {

// What to do when the WebView2 Runtime is missing or cannot start.
inline constexpr const char* kWebView2RuntimeAdvice =
    "Varnel shows its windows with the Microsoft Edge WebView2 Runtime. Install the Evergreen WebView2 Runtime "
    "from Microsoft (Windows 11 already has it), then start Varnel again.";

[[noreturn]] void fatal_with_message_box(const std::string& message, const std::string& advice = {});

// From now on every fatal error of the shell (varnel::fatal_error) shows its message box too.
void show_fatal_errors_in_message_boxes();

}  // namespace varnel::win
