// SPDX-License-Identifier: MIT
#pragma once
// An unbounded first-in first-out channel of empty notifications between threads. Senders never
// wait; one receiver task waits for the next notification and may drain the backlog, so a burst
// of notifications can be answered by one piece of work.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/awaitable.hpp>

#include "async/resume.hpp"

namespace varnel {

class NotifyChannel {
public:
    // Any thread; never waits beyond a short uncontended lock. Returns false once closed.
    bool notify()
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            ++pending_;
            wake = std::move(waiter_);
            waiter_ = nullptr;
        }
        if (wake) {
            wake();
        }
        return true;
    }

    // Waits for the next notification and takes it. Resolves false when the channel is closed and
    // holds nothing more.
    asio::awaitable<bool> receive()
    {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (pending_ > 0) {
                    --pending_;
                    co_return true;
                }
                if (closed_) {
                    co_return false;
                }
            }
            auto start = [this](Wake wake) {
                std::unique_lock lock(mutex_);
                if (pending_ > 0 || closed_) {
                    lock.unlock();
                    wake();
                    return;
                }
                waiter_ = std::move(wake);
            };
            auto woken = suspend_until(std::move(start));
            co_await std::move(woken);
        }
    }

    // Takes every notification already waiting, without waiting; returns how many.
    std::uint64_t drain()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(pending_, 0);
    }

    void close()
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            wake = std::move(waiter_);
            waiter_ = nullptr;
        }
        if (wake) {
            wake();
        }
    }

private:
    std::mutex mutex_;
    std::uint64_t pending_ = 0;
    bool closed_ = false;
    std::function<void()> waiter_;
};

}  // namespace varnel
