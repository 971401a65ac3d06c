// SPDX-License-Identifier: MIT
// A stand-in for the game on Windows, built as "HLL-Win64-Shipping.exe": one top-level window,
// shown unless "--hidden" is given. Signals the named event given as its last argument once the
// window exists, then runs until it is ended.

#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        return 2;
    }
    const bool hidden = argc > 2 && std::wcscmp(argv[1], L"--hidden") == 0;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VarnelFakeGame";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, L"VarnelFakeGame", L"fake game", WS_OVERLAPPEDWINDOW, 0, 0, 640, 360, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    if (!hidden) {
        ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[argc - 1]);
    if (ready != nullptr) {
        SetEvent(ready);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
