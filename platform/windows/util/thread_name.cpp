// SPDX-License-Identifier: MIT
#include "util/thread_name.hpp"

#include <windows.h>

namespace varnel::win {

void name_this_thread(const wchar_t* name)
{
    // Looked up at run time: the mingw-w64 headers here do not declare it.
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);
    static const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description != nullptr) {
        set_description(GetCurrentThread(), name);
    }
}

}  // namespace varnel::win
