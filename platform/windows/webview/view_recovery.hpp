// SPDX-License-Identifier: MIT
#pragma once
// What the host does when a web process dies. The three views share their processes, so the
// failures of one death arrive together, from every view: they count as one recovery, run once
// from the UI queue, at most three times a minute. A dead browser process needs the views made
// again; a dead renderer only needs its pages reloaded.

#include <chrono>
#include <functional>

#include "shell/reload_budget.hpp"
#include "ports/ui_thread.hpp"

namespace varnel::win {

class ViewRecovery {
public:
    using Now = std::function<ReloadBudget::Clock::time_point()>;

    // `recover(browser)` runs on the UI thread; `browser` is true when the browser process died
    // in the failures it answers.
    ViewRecovery(UiThread& ui, std::function<void(bool browser)> recover, Now now = &ReloadBudget::Clock::now);

    // UI thread: a view reported its process's death.
    void failed(bool browser);

private:
    void run();

    UiThread& ui_;
    std::function<void(bool)> recover_;
    Now now_;
    ReloadBudget budget_{3, std::chrono::minutes(1)};
    bool pending_ = false;
    bool browser_ = false;
};

}  // namespace varnel::win
