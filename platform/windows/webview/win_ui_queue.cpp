// SPDX-License-Identifier: MIT
#include "webview/win_ui_queue.hpp"

#include <stdexcept>

#include "util/guard.hpp"
#include "util/win_text.hpp"

namespace varnel::win {

namespace {

// Turns queued functions into calls on the thread that owns a hidden message-only window.
// Immediate work goes through a mutex-guarded deque and one drain message; delayed work waits in a
// map keyed by Win32 timer id. Both come back through the window procedure, so nothing runs until
// that thread dispatches messages, as run_loop does.
constexpr const wchar_t* kClassName = L"VarnelUiQueue";
constexpr UINT kDrain = WM_APP + 1;

}  // namespace

WinUiQueue::WinUiQueue()
{
    // A class name can be registered only once per process, so later queues reuse this atom.
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &WinUiQueue::window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc);
    }();
    if (atom == 0) {
        throw std::runtime_error("cannot register the UI queue's window class: " + last_error_text());
    }
    hwnd_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) {
        throw std::runtime_error("cannot create the UI queue's window: " + last_error_text());
    }
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WinUiQueue::~WinUiQueue()
{
    HWND hwnd = nullptr;
    {
        // Clearing the handle under the lock makes a concurrent post either finish first or see
        // null and drop its work.
        const std::lock_guard lock(mutex_);
        hwnd = hwnd_;
        hwnd_ = nullptr;
        work_.clear();
    }
    timers_.clear();
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
}

void WinUiQueue::post(std::function<void()> fn)
{
    const std::lock_guard lock(mutex_);
    if (hwnd_ == nullptr) {
        return;
    }
    work_.push_back(std::move(fn));
    // Three posts before a drain send one message: the first sets the flag, the others only queue.
    // If PostMessageW fails, the flag stays false and the next post tries again.
    if (!signalled_) {
        signalled_ = PostMessageW(hwnd_, kDrain, 0, 0) != FALSE;
    }
}

void WinUiQueue::post_after(std::chrono::milliseconds delay, std::function<void()> fn)
{
    if (hwnd_ == nullptr) {
        return;
    }
    const UINT_PTR timer = ++next_timer_;
    // Zero or negative delays become 1, so -5 cannot wrap to a huge unsigned timeout.
    const auto ms = delay.count() < 1 ? 1 : delay.count();
    if (SetTimer(hwnd_, timer, static_cast<UINT>(ms), nullptr) == 0) {
        log_error("cannot start a timer: " + last_error_text());
        return;
    }
    timers_.emplace(timer, std::move(fn));
}

void WinUiQueue::fire(UINT_PTR timer)
{
    // Win32 timers repeat until killed; this one must fire once.
    KillTimer(hwnd_, timer);
    const auto found = timers_.find(timer);
    if (found == timers_.end()) {
        return;
    }
    // Taken out of the map before it runs, since the function may itself call post_after.
    auto fn = std::move(found->second);
    timers_.erase(found);
    (void)guarded("UI timer", [&fn] { fn(); });
}

void WinUiQueue::drain()
{
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(mutex_);
        // Tasks run without the lock, so they may post; that work lands in a new batch with its
        // own message.
        batch.swap(work_);
        signalled_ = false;
    }
    for (auto& fn : batch) {
        (void)guarded("UI task", [&fn] { fn(); });
    }
}

LRESULT CALLBACK WinUiQueue::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kDrain) {
        if (auto* queue = reinterpret_cast<WinUiQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            queue->drain();
        }
        return 0;
    }
    if (message == WM_TIMER) {
        if (auto* queue = reinterpret_cast<WinUiQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            queue->fire(static_cast<UINT_PTR>(wparam));
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

int WinUiQueue::run_loop()
{
    MSG msg{};
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(msg.wParam);
        }
        // GetMessageW returns -1 on error, which a plain truth test would take for a message.
        if (got == -1) {
            log_error("message loop: " + last_error_text());
            return 1;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace varnel::win
