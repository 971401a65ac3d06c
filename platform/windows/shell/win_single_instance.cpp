// SPDX-License-Identifier: MIT
#include "shell/win_single_instance.hpp"

namespace varnel::win {

namespace {

// "Local\": the name is per session, so each signed-in user (and each remote session) runs one.
constexpr const wchar_t* kMutexName = L"Local\\com.varnel.shell.instance";

BOOL CALLBACK find_marked(HWND window, LPARAM found)
{
    if (GetPropW(window, kInstanceMainProperty) != nullptr) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

InstanceClaim::InstanceClaim() : mutex_(CreateMutexW(nullptr, FALSE, kMutexName))
{
    // Without a mutex at all (no rights, odd session), running is better than refusing to.
    first_ = !mutex_ || GetLastError() != ERROR_ALREADY_EXISTS;
}

UINT bring_forward_message()
{
    static const UINT message = RegisterWindowMessageW(L"com.varnel.shell.bring-forward");
    return message;
}

bool bring_first_instance_forward()
{
    HWND found = nullptr;
    EnumWindows(&find_marked, reinterpret_cast<LPARAM>(&found));
    if (found == nullptr) {
        return false;
    }
    // The program the user just started may hand its right to the foreground on; the first
    // instance could not take it on its own.
    DWORD process = 0;
    GetWindowThreadProcessId(found, &process);
    AllowSetForegroundWindow(process);
    return PostMessageW(found, bring_forward_message(), 0, 0) != FALSE;
}

}  // namespace varnel::win
