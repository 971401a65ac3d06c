// SPDX-License-Identifier: MIT
#pragma once
// Awaitable hops from a task to the UI thread or a blocking pool and back: the work runs there,
// the awaiting coroutine resumes on its own executor with the result (or the work's exception).
// All are made of suspend_until() (async/resume.hpp), which deals with GCC 12's co_await
// temporaries once for all of them.

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "async/resume.hpp"
#include "ports/ui_thread.hpp"

namespace varnel {

namespace detail {

template <class R>
using HopValue = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// What the work left for the coroutine: its value or its exception.
template <class R>
struct HopOutcome {
    std::optional<HopValue<R>> value;
    std::exception_ptr error;
};

// Calls `fn` and records what it returned or threw.
template <class R, class F>
void run_recorded(F& fn, HopOutcome<R>& outcome)
{
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            outcome.value.emplace();
        } else {
            outcome.value.emplace(fn());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
}

// Runs `fn` through `post_work` and resumes the awaiting coroutine with its result.
template <class Post, class F>
auto hop_and_back(Post post_work, F fn) -> asio::awaitable<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    auto outcome = std::make_shared<HopOutcome<R>>();
    // The work queues of the UI thread and the pools want copyable work, hence the shared_ptr.
    auto shared_fn = std::make_shared<F>(std::move(fn));
    auto start = [post_work = std::move(post_work), outcome, shared_fn](Wake wake) {
        post_work([outcome, shared_fn, wake] {
            run_recorded<R>(*shared_fn, *outcome);
            wake();
        });
    };
    auto done = suspend_until(std::move(start));
    co_await std::move(done);
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*outcome->value);
    }
}

}  // namespace detail

// Runs `fn` on the UI thread and resumes with its result.
template <class F>
auto run_on_ui(UiThread& ui, F fn) -> asio::awaitable<std::invoke_result_t<F&>>
{
    return detail::hop_and_back([&ui](auto work) { ui.post(std::move(work)); }, std::move(fn));
}

// Runs blocking `fn` on `pool` (the blocking or the HTTP pool) and resumes with its result.
template <class F>
auto run_blocking(asio::any_io_executor pool, F fn) -> asio::awaitable<std::invoke_result_t<F&>>
{
    return detail::hop_and_back([pool](auto work) { asio::post(pool, std::move(work)); }, std::move(fn));
}

enum class BlockingOutcome { unknown, finished, failed, timed_out };

template <class R>
struct TimedResult {
    BlockingOutcome outcome = BlockingOutcome::unknown;
    std::optional<R> value;  // set when finished
};

// Runs blocking `fn` on the blocking pool and waits at most `limit` for it. A late worker is not
// stopped: it runs to its end and its result is dropped.
template <class F>
auto run_blocking_for(asio::any_io_executor blocking, std::chrono::steady_clock::duration limit, F fn)
    -> asio::awaitable<TimedResult<std::invoke_result_t<F&>>>
{
    using R = std::invoke_result_t<F&>;
    // Whoever comes first, the worker or the timer, settles the outcome and wakes the coroutine.
    struct State {
        std::mutex mutex;
        BlockingOutcome outcome = BlockingOutcome::unknown;
        std::optional<R> value;
    };
    auto state = std::make_shared<State>();
    auto home = co_await asio::this_coro::executor;  // its own statement: see async/resume.hpp
    asio::steady_timer timer(home, limit);
    auto start = [&timer, blocking, state, fn = std::move(fn)](Wake wake) mutable {
        // The timer's wait starts before the worker can wake the coroutine, which cancels it.
        timer.async_wait([state, wake](std::error_code) {
            {
                std::lock_guard lock(state->mutex);
                if (state->outcome == BlockingOutcome::unknown) {
                    state->outcome = BlockingOutcome::timed_out;
                }
            }
            wake();
        });
        asio::post(blocking, [state, wake, fn = std::move(fn)]() mutable {
            detail::HopOutcome<R> done;
            detail::run_recorded<R>(fn, done);
            {
                std::lock_guard lock(state->mutex);
                if (state->outcome != BlockingOutcome::unknown) {
                    return;  // too late: dropped
                }
                state->outcome = done.error ? BlockingOutcome::failed : BlockingOutcome::finished;
                state->value = std::move(done.value);
            }
            wake();
        });
    };
    auto settled = suspend_until(std::move(start));
    co_await std::move(settled);
    timer.cancel();
    std::lock_guard lock(state->mutex);
    co_return TimedResult<R>{state->outcome, std::move(state->value)};
}

}  // namespace varnel
