// SPDX-License-Identifier: MIT
#include "input/win_hook_thread.hpp"

#include <windows.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>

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

}  // namespace

Result<std::shared_ptr<HookThread>> HookThread::acquire()
{
    std::lock_guard lock(g_current_mutex);
    if (auto running = g_current.lock()) {
        return running;
    }
    std::shared_ptr<HookThread> made(new HookThread());
    // The promise moves into the thread, so it outlives its set_value() whatever this frame does.
    std::promise<unsigned long> ready;
    auto thread_id = ready.get_future();
    try {
        made->thread_ = std::thread([ready = std::move(ready)]() mutable {
            name_this_thread(L"varnel-kbhook");
            // The queue exists before anyone is told the thread id, so no posted message is lost.
            MSG message;
            PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
            ready.set_value(GetCurrentThreadId());
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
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
