// SPDX-License-Identifier: MIT
#include "input/win_hook_thread.hpp"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>

#include "util/guard.hpp"
#include "util/log.hpp"
#include "util/thread_name.hpp"
#include "util/win_text.hpp"

namespace varnel::win {

namespace {

// A thread message (no window) carrying a Job*: run it on the hook thread.
constexpr UINT kRunTask = WM_APP + 0x48;

// Lives on the caller's stack: the hook thread's last touch of it is the unlock after `done`.
struct Job {
    const std::function<void()>* task = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

std::mutex g_current_mutex;
std::weak_ptr<HookThread> g_current;

// How often the hooks are checked, and how much newer than the hooks' last call the session's
// last input must be to count as unseen.
constexpr UINT kCheckPeriodMs = 2000;
constexpr DWORD kGraceMs = 500;

// When a hook procedure of the thread last ran (GetTickCount).
std::atomic<DWORD> g_last_hook_call{0};

std::shared_ptr<HookThread> current()
{
    std::lock_guard lock(g_current_mutex);
    return g_current.lock();
}

}  // namespace

Result<std::shared_ptr<HookThread>> HookThread::acquire()
{
    std::lock_guard lock(g_current_mutex);
    if (auto running = g_current.lock()) {
        return running;
    }
    std::shared_ptr<HookThread> made(new HookThread());
    made->checked_input_ = GetTickCount();
    g_last_hook_call = made->checked_input_;
    // The promise moves into the thread, so it outlives its set_value() whatever this frame does.
    std::promise<unsigned long> ready;
    auto thread_id = ready.get_future();
    try {
        made->thread_ = std::thread([ready = std::move(ready)]() mutable {
            name_this_thread(L"varnel-kbhook");
            // Every key and mouse event of the session waits for our hooks: they must not wait for
            // the CPU behind ordinary work.
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
            // The queue exists before anyone is told the thread id, so no posted message is lost.
            MSG message;
            PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
            ready.set_value(GetCurrentThreadId());
            const UINT_PTR timer = SetTimer(nullptr, 0, kCheckPeriodMs, nullptr);
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                if (message.hwnd == nullptr && message.message == WM_TIMER && message.wParam == timer) {
                    if (const auto self = current()) {
                        self->check_hooks();
                    }
                    continue;
                }
                if (message.hwnd == nullptr && message.message == kRunTask) {
                    auto* job = reinterpret_cast<Job*>(message.lParam);
                    (*job->task)();
                    std::lock_guard job_lock(job->mutex);
                    job->done = true;
                    job->finished.notify_one();
                    continue;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        });
    } catch (const std::system_error& error) {
        return make_error(std::string("cannot start the input hook thread: ") + error.what());
    }
    made->thread_id_ = thread_id.get();
    g_current = made;
    return made;
}

HookThread::~HookThread()
{
    if (!thread_.joinable()) {
        return;  // the thread never started
    }
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    if (GetCurrentThreadId() == thread_id_) {
        thread_.detach();  // let go of from one of its own hooks: the loop ends after this message
    } else {
        thread_.join();
    }
}

void HookThread::hook_called()
{
    g_last_hook_call.store(GetTickCount(), std::memory_order_relaxed);
}

int HookThread::keep(std::function<void()> reinstall)
{
    const int id = next_id_++;
    kept_.push_back(Kept{id, std::move(reinstall)});
    return id;
}

void HookThread::forget(int id)
{
    std::erase_if(kept_, [id](const Kept& kept) { return kept.id == id; });
}

void HookThread::check_hooks()
{
    if (kept_.empty()) {
        return;
    }
    // Hook calls already on their way to this thread run first (Windows delivers them while the
    // thread looks at its queue), so that input they are about to see does not count as unseen.
    MSG pending;
    PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE);
    LASTINPUTINFO input{};
    input.cbSize = sizeof input;
    if (!GetLastInputInfo(&input)) {
        return;
    }
    // Tick counts wrap after 49 days: compare differences, not values. Input well after the last
    // call of any hook here means they were not called for it.
    const DWORD last_call = g_last_hook_call.load(std::memory_order_relaxed);
    const bool unseen = static_cast<LONG>(input.dwTime - last_call) > static_cast<LONG>(kGraceMs) &&
                        static_cast<LONG>(input.dwTime - checked_input_) > 0;
    if (!unseen) {
        return;
    }
    checked_input_ = input.dwTime;
    log_error("input hooks: the session had input none of them saw (removed by Windows?); installing them again");
    for (const auto& kept : kept_) {
        (void)guarded("input hook reinstall", [&kept] { kept.reinstall(); });
    }
}

Result<void> HookThread::run(const std::function<void()>& task)
{
    if (GetCurrentThreadId() == thread_id_) {
        task();
        return {};
    }
    Job job;
    job.task = &task;
    if (!PostThreadMessageW(thread_id_, kRunTask, 0, reinterpret_cast<LPARAM>(&job))) {
        return make_error("cannot reach the input hook thread: " + last_error_text());
    }
    std::unique_lock lock(job.mutex);
    job.finished.wait(lock, [&job] { return job.done; });
    return {};
}

}  // namespace varnel::win
