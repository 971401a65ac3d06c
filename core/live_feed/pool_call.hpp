// SPDX-License-Identifier: MIT
#pragma once
// Runs blocking work on the blocking pool and resumes the awaiting coroutine with its result.
//
// Why not run_blocking (async/ui_call.hpp): with GCC 12 and Asio 1.22, an initiation function
// object that owns anything with a destructor, handed to async_initiate for use_awaitable, is
// destroyed twice (AddressSanitizer: double free). Here the wake-up goes through a timer, whose
// initiation is Asio's own, and our state lives in a shared block the lambdas only point into.
// The awaiting coroutine must run on a strand or a single-threaded executor.

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace varnel {

template <class F>
auto call_on_pool(asio::any_io_executor pool, F fn) -> asio::awaitable<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    struct State {
        explicit State(const asio::any_io_executor& home) : timer(home) {}
        std::mutex mutex;
        bool done = false;
        std::optional<R> value;
        std::exception_ptr error;
        asio::steady_timer timer;
    };
    auto state = std::make_shared<State>(co_await asio::this_coro::executor);
    state->timer.expires_at(std::chrono::steady_clock::time_point::max());
    asio::post(pool, [state, fn = std::move(fn)]() mutable {
        std::optional<R> value;
        std::exception_ptr error;
        try {
            value.emplace(fn());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(state->mutex);
            state->value = std::move(value);
            state->error = error;
            state->done = true;
        }
        // Posted to the waiter's executor, so it runs only once the wait below has begun.
        asio::post(state->timer.get_executor(), [state] { state->timer.cancel(); });
    });
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (state->done) {
                break;
            }
        }
        co_await state->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    std::lock_guard lock(state->mutex);
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    co_return std::move(*state->value);
}

}  // namespace varnel
