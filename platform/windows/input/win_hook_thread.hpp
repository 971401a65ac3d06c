// SPDX-License-Identifier: MIT
#pragma once
// The thread that owns the process's low-level input hooks ("varnel-kbhook"). Windows calls a
// low-level hook on the thread that installed it, by way of that thread's message loop, so the
// keyboard and the mouse hook share this one loop instead of each keeping a thread of its own.
//
// Windows waits for a low-level hook on every key and mouse event of the session, and removes a
// hook without a word when it answers too slowly too often (LowLevelHooksTimeout). So the thread
// runs above normal priority, and it checks every few seconds whether the session saw input that
// none of its hooks was called for; if so it installs them again.

#include <functional>
#include <memory>
#include <thread>
#include <vector>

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

    // On the hook thread: keeps a hook installed by having `reinstall` (run on the hook thread)
    // put it back when Windows has removed it. Returns the id for forget().
    int keep(std::function<void()> reinstall);
    void forget(int id);

    // Any hook procedure of this thread calls this on every call: the proof that hooks still run.
    static void hook_called();

private:
    HookThread() = default;
    void check_hooks();

    struct Kept {
        int id;
        std::function<void()> reinstall;
    };
    std::vector<Kept> kept_;  // hook thread only
    int next_id_ = 1;
    unsigned long checked_input_ = 0;  // the last input time already answered (GetTickCount)

    std::thread thread_;
    unsigned long thread_id_ = 0;
};

}  // namespace varnel::win
