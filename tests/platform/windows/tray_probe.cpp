// SPDX-License-Identifier: MIT
// Asks the tray, from another process, whether it holds icon ID of window HWND (both in decimal):
// exit status 0 when it does, 1 when it does not, 2 for bad arguments. The tray accepts a change
// only for an icon it holds, so a harmless change is the question; the tests use it to see icons
// come and go, a ghost icon after its program ended included.

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        return 2;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::wcstoll(argv[1], nullptr, 10)));
    data.uID = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10));
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE ? 0 : 1;
}
