// SPDX-License-Identifier: MIT
#pragma once
// Handle of one polling task: how the stop routine cancels it. Cancelling sets a flag that the
// task checks after every wait, cuts short its timer wait, and gives up the network request under
// way where the client can (otherwise it runs to its end, at most the client's time limit, and
// its result is dropped).

#include <atomic>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "ports/http_client.hpp"

namespace varnel {

class PollTask : public std::enable_shared_from_this<PollTask> {
public:
    // `strand`: the executor the task runs on; its timer lives there.
    explicit PollTask(const asio::any_io_executor& strand) : timer_(strand) {}

    // Any thread.
    void cancel()
    {
        cancelled_.store(true);
        http_->cancel();
        // The timer is touched only on the task's own strand.
        asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
    }
    bool cancelled() const { return cancelled_.load(); }

    // The task's own strand only.
    asio::steady_timer& timer() { return timer_; }
    // What the task's requests are given up through; shared with the requests on the HTTP pool.
    const std::shared_ptr<HttpCancel>& http_cancel() const { return http_; }

private:
    asio::steady_timer timer_;
    std::atomic<bool> cancelled_{false};
    std::shared_ptr<HttpCancel> http_ = std::make_shared<HttpCancel>();
};

}  // namespace varnel
