// SPDX-License-Identifier: MIT
#pragma once
// A UI thread for tests: posted work waits until the test runs it.

#include <deque>
#include <functional>
#include <utility>

#include "ports/ui_thread.hpp"

namespace varnel::win {

class FakeUi : public UiThread {
public:
    std::deque<std::function<void()>> work;
    void post(std::function<void()> fn) override { work.push_back(std::move(fn)); }
    void run_all()
    {
        while (!work.empty()) {
            auto fn = std::move(work.front());
            work.pop_front();
            fn();
        }
    }
};

}  // namespace varnel::win
