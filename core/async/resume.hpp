// SPDX-License-Identifier: MIT
#pragma once
// Suspending a coroutine until something on another thread wakes it: the one primitive every
// hop to another thread (async/run_elsewhere.hpp) and every wait for a notification
// (async/notify_channel.hpp) is made of.
//
// GCC 12 destroys some objects of a coroutine twice. The cases that bite here:
// - A capturing lambda (anything with a destructor) written as an argument inside a co_await
//   expression and handed to a coroutine template. Name it, and the awaitable, first:
//       auto work = [owned](WindowSystem& w) { ... };
//       auto hop = app.on_ui(std::move(work));
//       auto value = co_await std::move(hop);
//   Captureless lambdas and plain values are fine in place.
// - A co_await inside a larger expression that builds an object (an aggregate's braces, a
//   constructor's arguments): the object's other parts are destroyed twice. A co_await gets a
//   statement of its own, `auto home = co_await asio::this_coro::executor;`, and the object is
//   built from its result in the next.
// - A coroutine lambda's by-value parameters: a function that takes them and returns the
//   coroutine's awaitable is written as a plain lambda around a named coroutine instead.
// - The initiation object handed to Asio's async_initiate for use_awaitable: one that owns
//   anything with a destructor (a capturing lambda, an executor, a shared_ptr) is destroyed
//   twice, a double free under AddressSanitizer. suspend_until() is the only place that calls
//   async_initiate: its initiation holds one raw pointer into the suspended coroutine's frame,
//   and everything owned lives in that frame or in the Wake. Nothing else in the shell may call
//   async_initiate with use_awaitable; build on suspend_until() instead. Callers keep the first
//   three rules; this one is kept here once.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace varnel {

// Resumes one suspended coroutine on its own executor. Copyable; any copy may be called from any
// thread; the first call resumes, later calls do nothing. Dropping every copy uncalled abandons
// the coroutine: it never resumes, and its frame is freed.
class Wake {
public:
    Wake() = default;  // wakes nothing
    // Made by suspend_until(): `resume` resumes the coroutine.
    explicit Wake(std::function<void()> resume) : state_(std::make_shared<State>())
    {
        state_->resume = std::move(resume);
    }

    void operator()() const
    {
        if (!state_) {
            return;
        }
        std::function<void()> resume;
        {
            std::lock_guard lock(state_->mutex);
            resume = std::exchange(state_->resume, nullptr);
        }
        if (resume) {
            resume();
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::function<void()> resume;
    };
    std::shared_ptr<State> state_;
};

// Suspends the calling coroutine and calls `start(wake)` once it is suspended; the coroutine
// resumes on its own executor when `wake` is called (possibly from inside `start`).
template <class Start>
asio::awaitable<void> suspend_until(Start start)
{
    struct Frame {
        asio::any_io_executor home;
        Start start;
    };
    auto home = co_await asio::this_coro::executor;
    Frame frame{std::move(home), std::move(start)};
    Frame* in_frame = &frame;  // the coroutine stays suspended, so its frame outlives the call
    auto initiation = [in_frame](auto handler) {
        // Asio's handlers are move-only; Wake is copyable, hence the shared_ptr.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        Wake wake([shared, home = in_frame->home] { asio::post(home, [shared] { (*shared)(); }); });
        // Taken out of the frame first: once `wake` is called the coroutine may resume on another
        // thread and its frame go while `start` is still running.
        Start taken = std::move(in_frame->start);
        taken(std::move(wake));
    };
    auto suspended = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(initiation, asio::use_awaitable);
    co_await std::move(suspended);
}

}  // namespace varnel
