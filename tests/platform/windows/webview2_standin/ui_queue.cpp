// SPDX-License-Identifier: MIT
#include "ui_queue.hpp"

#include <exception>
#include <string>

#include "channel.hpp"

namespace standin {

namespace {

// Runs queued functions on one thread from its Windows message loop. post() appends under mutex_,
// and signal() keeps at most one kDrain message outstanding; window_proc answers that message with
// drain(), which takes the whole queue and runs it in order. While a HandlerScope is alive,
// drain() leaves the queue untouched, and the end of the outermost scope posts a fresh message.
constexpr const wchar_t* kClassName = L"WebView2StandInQueue";
constexpr UINT kDrain = WM_APP + 0x57;

}  // namespace

UiQueue& UiQueue::get()
{
    static UiQueue queue;
    return queue;
}

bool UiQueue::adopt_current_thread()
{
    const std::lock_guard lock(mutex_);
    if (hwnd_ != nullptr) {
        return on_ui_thread();
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &UiQueue::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    hwnd_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) {
        return false;
    }
    thread_ = GetCurrentThreadId();
    // Work posted before the window existed was stored without a message, so it needs one now.
    if (!work_.empty()) {
        signal();
    }
    return true;
}

void UiQueue::post(std::function<void()> work)
{
    const std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    if (hwnd_ != nullptr) {
        signal();
    }
}

void UiQueue::signal()
{
    if (!signalled_) {
        // If posting fails, signalled_ stays false and the next post() tries again.
        signalled_ = PostMessageW(hwnd_, kDrain, 0, 0) != FALSE;
    }
}

void UiQueue::drain()
{
    if (in_handler_ != nullptr) {
        // A message loop inside the shell's handler: the work waits until the handler returns.
        if (!deferred_) {
            deferred_ = true;
            Channel::get().send(Json{{"event", "nested_message_loop"}, {"handler", in_handler_}});
        }
        const std::lock_guard lock(mutex_);
        signalled_ = false;
        return;
    }
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(mutex_);
        // The swap lets tasks run without mutex_ held, so a task may call post() itself; that work
        // lands in the emptied queue and gets its own message.
        batch.swap(work_);
        signalled_ = false;
    }
    for (auto& work : batch) {
        try {
            work();
        } catch (const std::exception& e) {
            Channel::get().send(Json{{"event", "error"}, {"what", std::string("stand-in task: ") + e.what()}});
        } catch (...) {
            Channel::get().send(Json{{"event", "error"}, {"what", "stand-in task: unknown exception"}});
        }
    }
}

LRESULT CALLBACK UiQueue::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kDrain) {
        get().drain();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

UiQueue::HandlerScope::HandlerScope(const char* event) : outer_(get().in_handler_)
{
    get().in_handler_ = event;
}

UiQueue::HandlerScope::~HandlerScope()
{
    UiQueue& queue = get();
    queue.in_handler_ = outer_;
    // An inner scope restores the outer event name and leaves the deferred work to the outermost
    // one.
    if (outer_ == nullptr && queue.deferred_) {
        queue.deferred_ = false;
        const std::lock_guard lock(queue.mutex_);
        if (!queue.work_.empty()) {
            queue.signal();
        }
    }
}

}  // namespace standin
