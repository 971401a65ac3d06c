// SPDX-License-Identifier: MIT
#pragma once
// How often the pages may be reloaded after their web process died. A page that kills its web
// process as soon as it loads would otherwise keep the shell reloading it for ever; past the
// budget the windows stay blank until a minute has gone by since the oldest reload counted.

#include <chrono>
#include <cstddef>
#include <deque>

namespace varnel {

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;

    ReloadBudget(std::size_t reloads, Clock::duration window) : reloads_(reloads), window_(window) {}

    // True, and the reload is counted, when fewer than `reloads` were counted in the `window`
    // before `now`.
    bool take(Clock::time_point now);

private:
    std::size_t reloads_;
    Clock::duration window_;
    std::deque<Clock::time_point> taken_;
};

}  // namespace varnel
