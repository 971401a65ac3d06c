// SPDX-License-Identifier: MIT
#pragma once
// The thread that owns the process's low-level input hooks ("varnel-kbhook"). Windows calls a
// low-level hook on the thread that installed it, by way of that thread's message loop, so the
// keyboard and the mouse hook share this one loop instead of each keeping a thread of its own.

#include <functional>
#include <memory>
#include <thread>

#include "util/result.hpp"

namespace varnel::win {

class HookThread {
public:
    // The running hook thread; the first caller starts it, and it ends (its hooks removed by
    // their owners first) when the last holder lets go. Fails when the thread cannot start.
    static Result<std::shared_ptr<HookThread>> acquire();

    ~HookThread();  // ends the message loop and joins the thread
    HookThread(const HookThread&) = delete;
    HookThread& operator=(const HookThread&) = delete;

    // Runs `task` on the hook thread and returns when it is done: hooks are installed and removed
    // there. `task` must not throw. From the hook thread itself it runs at once. Fails only when
    // the thread's message queue takes no more messages.
    Result<void> run(const std::function<void()>& task);

private:
    HookThread() = default;

    std::thread thread_;
    unsigned long thread_id_ = 0;
};

}  // namespace varnel::win
