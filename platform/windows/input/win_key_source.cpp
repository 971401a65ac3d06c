// SPDX-License-Identifier: MIT
#include "input/win_key_source.hpp"

#include <windows.h>

#include <atomic>
#include <future>
#include <utility>

#include "input/win_keys.hpp"
#include "util/thread_name.hpp"
#include "util/win_text.hpp"

namespace varnel {

namespace {

// The running listener's callback; the hook procedure has no other way to reach it. Written by the
// hook thread before the hook exists and cleared after it is gone.
KeySource::KeyDown* g_on_key_down = nullptr;
std::atomic<bool> g_listener_taken{false};

LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data) noexcept
{
    if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && g_on_key_down != nullptr) {
        const auto* record = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const Key key = win::key_from_vk(record->vkCode, (record->flags & LLKHF_EXTENDED) != 0);
        if (key != Key::other) {
            try {
                (*g_on_key_down)(key);
            } catch (...) {
                // The key must go on whatever the listener did; nothing may unwind into Windows.
            }
        }
    }
    return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

WinKeySource::~WinKeySource()
{
    if (thread_.joinable()) {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
        g_listener_taken = false;
    }
}

Result<void> WinKeySource::start(KeyDown on_key_down)
{
    if (thread_.joinable() || g_listener_taken.exchange(true)) {
        return make_error("a keyboard listener already runs in this process");
    }
    std::promise<Result<void>> installed;
    auto outcome = installed.get_future();
    thread_ = std::thread([this, &installed, on_key_down = std::move(on_key_down)]() mutable {
        // Read by the destructor, after start() has seen the promise kept.
        thread_id_ = GetCurrentThreadId();
        win::name_this_thread(L"varnel-kbhook");
        // A message queue exists before anyone may post WM_QUIT to this thread.
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        HMODULE module = GetModuleHandleW(nullptr);
        g_on_key_down = &on_key_down;
        HHOOK hook = module != nullptr ? SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, module, 0) : nullptr;
        if (hook == nullptr) {
            g_on_key_down = nullptr;
            installed.set_value(make_error("cannot install the keyboard hook: " + win::last_error_text()));
            return;
        }
        installed.set_value({});
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        UnhookWindowsHookEx(hook);
        g_on_key_down = nullptr;
    });
    auto result = outcome.get();
    if (!result) {
        thread_.join();
        g_listener_taken = false;
    }
    return result;
}

}  // namespace varnel
