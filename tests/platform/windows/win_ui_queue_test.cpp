// SPDX-License-Identifier: MIT
// The UI thread's queue: work posted from any thread runs on the loop's thread, in posting order,
// and an exception in one task does not end the loop.

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "webview/win_ui_queue.hpp"

namespace varnel::win {
namespace {

TEST(WinUiQueue, WorkFromOtherThreadsRunsOnTheLoopThreadInOrder)
{
    WinUiQueue queue;
    const DWORD loop_thread = GetCurrentThreadId();
    std::vector<int> ran;
    bool all_on_loop_thread = true;
    constexpr int kPerThread = 500;

    std::thread producer([&] {
        for (int i = 0; i < kPerThread; ++i) {
            queue.post([&, i] {
                all_on_loop_thread = all_on_loop_thread && GetCurrentThreadId() == loop_thread;
                ran.push_back(i);
            });
        }
        queue.post([] { throw std::runtime_error("a task failed"); });
        queue.post([] { PostQuitMessage(7); });
    });
    const int code = WinUiQueue::run_loop();
    producer.join();

    EXPECT_EQ(code, 7);
    EXPECT_TRUE(all_on_loop_thread);
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) {
        ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
}

}  // namespace
}  // namespace varnel::win
