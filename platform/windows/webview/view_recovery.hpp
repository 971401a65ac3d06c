// SPDX-License-Identifier: MIT
#pragma once
// What the host does when a WebView2 process fails, by the kind of failure (the WebView2
// documentation of COREWEBVIEW2_PROCESS_FAILED_KIND):
// - a page's renderer exited: that view shows an error page; only that view is reloaded. Views
//   sharing one renderer report its death together: one recovery reloads each of them.
// - a page's renderer stopped answering: the runtime reports it every few seconds while it lasts.
//   A hang is logged; a view still hung after kHangLimit is reloaded (the documentation's advice:
//   offer to wait, reload or navigate away; a page of ours hung that long is not coming back).
// - the browser process exited: every view is closed by the runtime. The views are let go at
//   once, and the environment is made again only once the old browser's processes are gone (the
//   environment's BrowserProcessExited, which also frees the user data folder), or after
//   kExitFallback if that never comes; then every view loads its page again.
// - a subframe's renderer, the GPU process, a utility or helper process: the runtime restarts
//   them itself and the top-level pages live on: logged, nothing else.
// Reloads and restarts together come at most three times a minute; a restart refused for that is
// tried again a minute later (blank windows are no way to stay).

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "ports/ui_thread.hpp"
#include "shell/reload_budget.hpp"

namespace varnel::win {

enum class ProcessFailure {
    unknown,
    browser_exited,
    renderer_exited,
    renderer_unresponsive,
    frame_renderer_exited,
    helper_exited,  // GPU, utility, sandbox helper, plug-in, or a process the runtime does not name
};

class ViewRecovery {
public:
    using Clock = ReloadBudget::Clock;
    using Now = std::function<Clock::time_point()>;
    // Runs `fn` on the UI thread after `delay`.
    using After = std::function<void(Clock::duration delay, std::function<void()> fn)>;

    static constexpr Clock::duration kHangLimit = std::chrono::seconds(30);
    // Reports of a hang further apart than this belong to two hangs.
    static constexpr Clock::duration kHangGap = std::chrono::seconds(15);
    static constexpr Clock::duration kExitFallback = std::chrono::seconds(10);

    // What recovery does; each runs on the UI thread, never inside the report that caused it.
    struct Actions {
        std::function<void(const std::string& view)> reload;  // load the view's page again
        std::function<void()> let_go;                         // the views died with their browser
        std::function<void()> restart;                        // new environment, every page again
    };

    ViewRecovery(UiThread& ui, After after, Actions actions, Now now = &Clock::now);

    // UI thread: view `view` reported a failure.
    void failed(const std::string& view, ProcessFailure kind);
    // UI thread: the environment's browser processes have all exited.
    void browser_exited();

private:
    struct Hang {
        Clock::time_point since;
        Clock::time_point last;
    };
    void schedule();
    void run();
    void restart(unsigned wait);

    UiThread& ui_;
    After after_;
    Actions actions_;
    Now now_;
    ReloadBudget budget_{3, std::chrono::minutes(1)};
    bool scheduled_ = false;
    std::set<std::string> reloads_;  // views to reload at the next run
    bool browser_died_ = false;      // reported, not yet run
    bool exit_seen_ = false;         // BrowserProcessExited came before the run
    unsigned waiting_ = 0;           // the wait for the browser's exit under way (0: none)
    unsigned waits_ = 0;
    std::map<std::string, Hang> hangs_;
};

}  // namespace varnel::win
