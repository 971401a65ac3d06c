// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace varnel {

// A value set once and read from then on without locking. Readers that find it empty skip their
// work.
template <class T>
class OnceCell {
public:
    // Returns false, and drops `value`, when the cell was already set.
    bool set(T value)
    {
        std::lock_guard lock(mutex_);
        if (ready_.load(std::memory_order_relaxed)) {
            return false;
        }
        value_.emplace(std::move(value));
        ready_.store(true, std::memory_order_release);
        return true;
    }
    // nullptr while empty.
    const T* get() const
    {
        return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr;
    }

private:
    std::mutex mutex_;
    std::atomic<bool> ready_{false};
    std::optional<T> value_;
};

}  // namespace varnel
