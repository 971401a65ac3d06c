// SPDX-License-Identifier: MIT
// The input hook thread: it runs above normal priority, and a hook that Windows removed without a
// word (as it does with one that answers too slowly) is noticed and put back.

#include "input/win_hook_thread.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "win_input_support.hpp"

namespace varnel::win {
namespace {

std::atomic<int> g_keys_seen{0};
HHOOK g_hook = nullptr;  // hook thread only

LRESULT CALLBACK watching_hook(int code, WPARAM message, LPARAM data)
{
    HookThread::hook_called();
    if (code == HC_ACTION && message == WM_KEYDOWN) {
        ++g_keys_seen;
    }
    return CallNextHookEx(nullptr, code, message, data);
}

HHOOK install() { return SetWindowsHookExW(WH_KEYBOARD_LL, watching_hook, GetModuleHandleW(nullptr), 0); }

TEST(HookThread, RunsAboveNormalAndPutsBackAHookWindowsRemoved)
{
    auto thread = HookThread::acquire();
    ASSERT_TRUE(thread) << thread.error();
    int priority = 0;
    int kept = 0;
    ASSERT_TRUE((*thread)->run([&] {
        priority = GetThreadPriority(GetCurrentThread());
        g_hook = install();
        kept = (*thread)->keep([] {
            if (HHOOK fresh = install()) {
                UnhookWindowsHookEx(g_hook);
                g_hook = fresh;
            }
        });
    }));
    EXPECT_EQ(priority, THREAD_PRIORITY_ABOVE_NORMAL);

    // As Windows does with a hook that timed out: gone, and nobody told.
    ASSERT_TRUE((*thread)->run([] { UnhookWindowsHookEx(g_hook); }));
    g_keys_seen = 0;
    // Keys typed from now on go unseen until the thread notices and installs the hook again.
    auto last_tap = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const bool seen_again = test::pump_until(
        [&] {
            if (g_keys_seen > 0) {
                return true;
            }
            if (std::chrono::steady_clock::now() - last_tap > std::chrono::milliseconds(250)) {
                test::tap(VK_F24);
                last_tap = std::chrono::steady_clock::now();
            }
            return false;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(seen_again) << "the removed hook was not put back";

    ASSERT_TRUE((*thread)->run([&] {
        (*thread)->forget(kept);
        UnhookWindowsHookEx(g_hook);
    }));
}

}  // namespace
}  // namespace varnel::win
