// SPDX-License-Identifier: MIT
#pragma once
// Work for the GTK main thread, run in posting order. g_main_context_invoke would run work at once
// when called on the main thread, overtaking work posted earlier; one queue drained by one idle
// source keeps the order.

#include <deque>
#include <functional>
#include <mutex>

#include "ports/ui_thread.hpp"

namespace varnel {

class UiQueue : public UiThread {
public:
    UiQueue() = default;
    ~UiQueue() override;
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;

    void post(std::function<void()> fn) override;

private:
    static int drain(void* self);

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    unsigned source_ = 0;
};

}  // namespace varnel
