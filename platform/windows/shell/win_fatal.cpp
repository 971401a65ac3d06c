// SPDX-License-Identifier: MIT
#include "shell/win_fatal.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "util/win_text.hpp"

namespace varnel::win {

void fatal_with_message_box(const std::string& message, const std::string& advice)
{
    std::fprintf(stderr, "varnel: fatal: %s\n", message.c_str());
    std::fflush(stderr);
    const std::wstring text = to_wide(advice.empty() ? message : message + "\n\n" + advice);
    MessageBoxW(nullptr, text.c_str(), L"Varnel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace varnel::win
