// SPDX-License-Identifier: MIT
#include "capture/win_game_windows.hpp"

#include <windows.h>

#include "util/win_handle.hpp"
#include "util/win_text.hpp"

namespace varnel {

namespace {

HWND to_hwnd(NativeWindowId window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }

BOOL CALLBACK collect_window(HWND window, LPARAM list) noexcept
{
    try {
        reinterpret_cast<std::vector<NativeWindowId>*>(list)->push_back(
            static_cast<NativeWindowId>(reinterpret_cast<std::uintptr_t>(window)));
        return TRUE;
    } catch (...) {
        return FALSE;  // out of memory: end the walk with what was collected
    }
}

}  // namespace

std::vector<NativeWindowId> WinGameWindows::top_level_windows()
{
    std::vector<NativeWindowId> windows;
    // The return value is not examined: a walk that stopped early still yields what it saw.
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool WinGameWindows::is_visible(NativeWindowId window)
{
    const HWND hwnd = to_hwnd(window);
    return IsWindow(hwnd) && IsWindowVisible(hwnd);
}

std::vector<std::string> WinGameWindows::owner_image_paths(NativeWindowId window)
{
    DWORD process_id = 0;
    GetWindowThreadProcessId(to_hwnd(window), &process_id);
    if (process_id == 0) {
        return {};
    }
    const win::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) {
        return {};
    }
    wchar_t path[MAX_PATH];
    DWORD size = MAX_PATH;
    // A path longer than the buffer makes the query fail; such a window is skipped.
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size) || size == 0) {
        return {};
    }
    return {win::to_utf8(std::wstring_view(path, size))};
}

}  // namespace varnel
