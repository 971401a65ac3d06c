// SPDX-License-Identifier: MIT
#pragma once
// The stand-in's work on the shell's UI thread, as the runtime does it: completion handlers and
// events run from the thread's message loop, never inside the call that caused them. A
// message-only window on the thread that made the first environment receives the work.
//
// While the shell is inside one of the stand-in's event handlers, queued work waits: the runtime
// does not raise events into a handler, and a handler that runs a nested message loop is reported
// to the test ("nested_message_loop"), as that is unsupported on a real runtime.

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace standin {

class UiQueue {
public:
    static UiQueue& get();

    // The calling thread becomes the UI thread (the first call wins); false if it is not.
    bool adopt_current_thread();
    bool on_ui_thread() const { return GetCurrentThreadId() == thread_; }
    // Any thread; work posted before there is a UI thread waits for it.
    void post(std::function<void()> work);

    // Around each call into one of the shell's handlers (UI thread).
    class HandlerScope {
    public:
        explicit HandlerScope(const char* event);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        const char* outer_;
    };

private:
    UiQueue() = default;
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void signal();  // with mutex_ held
    void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    HWND hwnd_ = nullptr;
    DWORD thread_ = 0;
    bool signalled_ = false;
    const char* in_handler_ = nullptr;  // the event whose handler runs now (UI thread only)
    bool deferred_ = false;             // work waited for a handler to return
};

}  // namespace standin
