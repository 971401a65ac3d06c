// SPDX-License-Identifier: MIT
#include "shell/reload_budget.hpp"

namespace varnel {

// Keeps granted reload times oldest first, dropping expired ones; refused calls are not stored and
// never lengthen the wait.
bool ReloadBudget::take(Clock::time_point now)
{
    while (!taken_.empty() && now - taken_.front() >= window_) {
        taken_.pop_front();
    }
    if (taken_.size() >= reloads_) {
        return false;
    }
    taken_.push_back(now);
    return true;
}

}  // namespace varnel
