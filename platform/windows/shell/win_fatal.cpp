// SPDX-License-Identifier: MIT
#include "shell/win_fatal.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "util/log.hpp"
#include "util/win_text.hpp"

namespace varnel::win {

namespace {

// Shows fatal errors in a modal box, either directly before the process ends or through the notice
// hook that start-up installs.
void show_message_box(std::string_view text)
{
    const std::wstring wide = to_wide(text);
    MessageBoxW(nullptr, wide.c_str(), L"Varnel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

void fatal_with_message_box(const std::string& message, const std::string& advice)
{
    log_error("fatal: " + message);
    show_message_box(advice.empty() ? message : message + "\n\n" + advice);
    // _Exit runs no exit handlers and need not flush stdio, so buffered output could be lost
    // without this.
    std::fflush(nullptr);
    std::_Exit(1);
}

void show_fatal_errors_in_message_boxes()
{
    set_fatal_notice([](std::string_view message) { show_message_box(message); });
}

}  // namespace varnel::win
