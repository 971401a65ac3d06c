// SPDX-License-Identifier: MIT
#pragma once
// A capture sink that keeps every frame it is given and counts the ends it is told, for the
// capture layers' tests (frames may come from the layer's own threads).

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ports/game_capture.hpp"

namespace varnel {

class RecordingSink final : public CaptureSink {
public:
    void on_frame(std::shared_ptr<const CapturedFrame> frame) override
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
    }
    void on_closed() override { ++closed_; }

    std::shared_ptr<const CapturedFrame> last() const
    {
        std::lock_guard lock(mutex_);
        return frames_.empty() ? nullptr : frames_.back();
    }
    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    int closed() const { return closed_.load(); }
    // Drops the frames kept so far.
    void forget()
    {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const CapturedFrame>> frames_;
    std::atomic<int> closed_{0};
};

}  // namespace varnel
