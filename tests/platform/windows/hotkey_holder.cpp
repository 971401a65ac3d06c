// SPDX-License-Identifier: MIT
// Another program holding a global shortcut: registers Ctrl+Tab, signals the named event given as
// its argument, and keeps the combination until it is ended.

#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        return 2;
    }
    if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_NOREPEAT, VK_TAB)) {
        return 1;
    }
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (ready == nullptr) {
        return 1;
    }
    SetEvent(ready);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
    return 0;
}
