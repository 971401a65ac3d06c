// SPDX-License-Identifier: MIT
#pragma once
// Work for the UI thread (the one running the Win32 message loop), posted from any thread: a
// locked queue, and one posted message to a message-only window to have it drained.

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "util/result.hpp"

namespace varnel::win {

class WinUiQueue {
public:
    // On the UI thread, before the loop runs. Throws std::runtime_error when the window for the
    // messages cannot be made.
    WinUiQueue();
    ~WinUiQueue();
    WinUiQueue(const WinUiQueue&) = delete;
    WinUiQueue& operator=(const WinUiQueue&) = delete;

    // Any thread; `fn` runs on the UI thread in posting order. Work posted after the window is
    // gone is dropped.
    void post(std::function<void()> fn);
    // UI thread; `fn` runs on the UI thread once `delay` has passed (a Win32 timer: not before,
    // maybe a little after). Dropped with the queue.
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn);

    // Runs the message loop until WM_QUIT; returns its exit code.
    static int run_loop();

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void drain();
    void fire(UINT_PTR timer);

    HWND hwnd_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool signalled_ = false;  // a drain message is on its way
    std::map<UINT_PTR, std::function<void()>> timers_;  // UI thread only
    UINT_PTR next_timer_ = 0;
};

}  // namespace varnel::win
