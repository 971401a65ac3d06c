// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace varnel {

// Runs work on the UI thread, the only thread that may touch windows and webviews.
class UiThread {
public:
    virtual ~UiThread() = default;
    // Any thread; `fn` runs later on the UI thread, in posting order.
    virtual void post(std::function<void()> fn) = 0;
};

}  // namespace varnel
