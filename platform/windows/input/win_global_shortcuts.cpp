// SPDX-License-Identifier: MIT
#include "input/win_global_shortcuts.hpp"

#include <windows.h>

#include <future>
#include <utility>
#include <vector>

#include "util/guard.hpp"
#include "util/thread_name.hpp"
#include "util/win_text.hpp"

namespace varnel {

namespace {

UINT virtual_key(ShortcutKey key)
{
    switch (key) {
    case ShortcutKey::key_q: return 'Q';
    case ShortcutKey::key_n: return 'N';
    case ShortcutKey::key_f: return 'F';
    case ShortcutKey::key_b: return 'B';
    case ShortcutKey::tab: return VK_TAB;
    case ShortcutKey::unknown: break;
    }
    return 0;
}

UINT modifier_flags(const Modifiers& modifiers)
{
    // Either Ctrl and either Shift satisfy MOD_CONTROL and MOD_SHIFT; any further modifier held
    // makes it a different combination, which is not registered.
    return (modifiers.control ? MOD_CONTROL : 0U) | (modifiers.shift ? MOD_SHIFT : 0U) | MOD_NOREPEAT;
}

Result<void> register_one(int id, const Shortcut& shortcut)
{
    const UINT vk = virtual_key(shortcut.key);
    if (vk == 0) {
        return make_error("cannot register shortcut " + describe(shortcut) + ": no such key");
    }
    if (!RegisterHotKey(nullptr, id, modifier_flags(shortcut.modifiers), vk)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HOTKEY_ALREADY_REGISTERED) {
            return make_error("cannot register shortcut " + describe(shortcut) + ": another program already holds it");
        }
        return make_error("cannot register shortcut " + describe(shortcut) + ": " + win::error_text(code));
    }
    return {};
}

}  // namespace

WinGlobalShortcuts::~WinGlobalShortcuts()
{
    if (thread_.joinable()) {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
}

Result<void> WinGlobalShortcuts::register_all(std::span<const Shortcut> shortcuts, Handler handler)
{
    if (thread_.joinable()) {
        return make_error("shortcuts are already registered");
    }
    std::promise<Result<void>> registered;
    auto outcome = registered.get_future();
    std::vector<Shortcut> table(shortcuts.begin(), shortcuts.end());
    thread_ = std::thread([this, &registered, table = std::move(table), handler = std::move(handler)] {
        // Read by the destructor, after register_all() has seen the promise kept.
        thread_id_ = GetCurrentThreadId();
        win::name_this_thread(L"varnel-hotkeys");
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue, before WM_QUIT can come
        // Hot keys with no window are posted to the queue of the thread that registered them.
        int registered_count = 0;
        for (const Shortcut& shortcut : table) {
            if (auto one = register_one(registered_count + 1, shortcut); !one) {
                // Those before it stay registered until the loop ends, as on the other platforms.
                registered.set_value(std::move(one));
                break;
            }
            ++registered_count;
        }
        if (registered_count == static_cast<int>(table.size())) {
            registered.set_value({});
        }
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message != WM_HOTKEY || message.hwnd != nullptr) {
                continue;
            }
            const auto index = static_cast<std::size_t>(message.wParam) - 1;
            if (index < static_cast<std::size_t>(registered_count)) {
                // A handler's failure loses this press only; it is logged, and the loop goes on.
                (void)guarded("global shortcut", [&] { handler(table[index], ShortcutState::pressed); });
            }
        }
        for (int id = 1; id <= registered_count; ++id) {
            UnregisterHotKey(nullptr, id);
        }
    });
    return outcome.get();
}

}  // namespace varnel
