// SPDX-License-Identifier: MIT
#include "input/win_key_source.hpp"

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "input/win_keys.hpp"
#include "util/guard.hpp"
#include "util/win_text.hpp"

namespace varnel {

namespace {

// The running listener's callback; the hook procedure has no other way to reach it. Written on the
// hook thread before the hook exists and cleared after it is gone.
KeySource::KeyDown* g_on_key_down = nullptr;
std::atomic<bool> g_listener_taken{false};

LRESULT CALLBACK keyboard_hook(int code, WPARAM message, LPARAM data) noexcept
{
    win::HookThread::hook_called();
    if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && g_on_key_down != nullptr) {
        const auto* record = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const Key key = win::key_from_vk(record->vkCode, (record->flags & LLKHF_EXTENDED) != 0);
        if (key != Key::other) {
            // The key must go on whatever the listener did; nothing may unwind into Windows.
            (void)guarded("key hook", [key] { (*g_on_key_down)(key); });
        }
    }
    return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

WinKeySource::~WinKeySource()
{
    if (thread_) {
        (void)thread_->run([this] {
            thread_->forget(kept_);
            UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
            g_on_key_down = nullptr;
        });
        thread_.reset();
        g_listener_taken = false;
    }
}

Result<void> WinKeySource::start(KeyDown on_key_down)
{
    if (thread_ || g_listener_taken.exchange(true)) {
        return make_error("a keyboard listener already runs in this process");
    }
    auto thread = win::HookThread::acquire();
    if (!thread) {
        g_listener_taken = false;
        return make_error(thread.error());
    }
    on_key_down_ = std::move(on_key_down);
    std::string failure;
    const auto ran = (*thread)->run([this, &failure, &thread] {
        g_on_key_down = &on_key_down_;
        HMODULE module = GetModuleHandleW(nullptr);
        hook_ = module != nullptr ? SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, module, 0) : nullptr;
        if (hook_ == nullptr) {
            g_on_key_down = nullptr;
            failure = "cannot install the keyboard hook: " + win::last_error_text();
            return;
        }
        // Put back in place should Windows remove it: the new one first, so no key goes unseen.
        kept_ = (*thread)->keep([this, module] {
            if (HHOOK fresh = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, module, 0)) {
                UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
                hook_ = fresh;
            }
        });
    });
    if (!ran || !failure.empty()) {
        g_listener_taken = false;
        return make_error(!ran ? ran.error() : failure);
    }
    thread_ = std::move(*thread);
    return {};
}

}  // namespace varnel
