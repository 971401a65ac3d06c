// SPDX-License-Identifier: MIT
#pragma once
// Awaitable hops between the task runtime and the UI thread / the blocking pool.
//
// GCC 12 destroys a capturing lambda (or any closure-like temporary handed to a coroutine
// template) twice when it is written inside a co_await expression. Name it first:
//     auto work = [owned](WindowSystem& w) { ... };
//     auto hop = app.on_ui(std::move(work));
//     auto value = co_await std::move(hop);
// Captureless lambdas and plain values are fine in place.

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "ports/ui_thread.hpp"

namespace varnel {

namespace detail {

// Runs `fn` through `post_work` and resumes the awaiting coroutine on its own executor with the
// result. Exceptions thrown by `fn` are rethrown in the coroutine.
template <class Post, class F>
auto hop_and_back(Post post_work, F fn) -> asio::awaitable<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto home = co_await asio::this_coro::executor;
    auto initiation = [post_work = std::move(post_work), fn = std::move(fn), home](auto handler) mutable {
        // Handlers are move-only; UI and pool queues want copyable work, hence the shared_ptr.
        auto shared_handler = std::make_shared<decltype(handler)>(std::move(handler));
        auto shared_fn = std::make_shared<F>(std::move(fn));
        post_work([shared_handler, shared_fn, home] {
            std::exception_ptr error;
            std::optional<Value> value;
            try {
                if constexpr (std::is_void_v<R>) {
                    (*shared_fn)();
                    value.emplace();
                } else {
                    value.emplace((*shared_fn)());
                }
            } catch (...) {
                error = std::current_exception();
            }
            asio::post(home, [shared_handler, error, value = std::move(value)]() mutable {
                (*shared_handler)(error, std::move(value));
            });
        });
    };
    // Made in its own statement: GCC 12 destroys temporaries with destructors inside a co_await
    // expression twice.
    auto operation = asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<Value>)>(
        std::move(initiation), asio::use_awaitable);
    auto outcome = co_await std::move(operation);
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*outcome);
    }
}

}  // namespace detail

// Runs `fn` on the UI thread and resumes with its result.
template <class F>
auto run_on_ui(UiThread& ui, F fn) -> asio::awaitable<std::invoke_result_t<F&>>
{
    return detail::hop_and_back([&ui](auto work) { ui.post(std::move(work)); }, std::move(fn));
}

// Runs blocking `fn` on the blocking pool and resumes with its result.
template <class F>
auto run_blocking(asio::any_io_executor blocking, F fn) -> asio::awaitable<std::invoke_result_t<F&>>
{
    return detail::hop_and_back([blocking](auto work) { asio::post(blocking, std::move(work)); },
                                std::move(fn));
}

enum class BlockingOutcome { unknown, finished, failed, timed_out };

template <class R>
struct TimedResult {
    BlockingOutcome outcome = BlockingOutcome::unknown;
    std::optional<R> value;  // set when finished
};

// Runs blocking `fn` on the blocking pool and waits at most `limit` for it. A late worker is not
// stopped: it runs to its end and its result is dropped. The awaiting coroutine must run on a
// strand (or a single-threaded executor): the wake-up is posted to it.
template <class F>
auto run_blocking_for(asio::any_io_executor blocking, std::chrono::steady_clock::duration limit, F fn)
    -> asio::awaitable<TimedResult<std::invoke_result_t<F&>>>
{
    using R = std::invoke_result_t<F&>;
    struct State {
        explicit State(const asio::any_io_executor& ex) : timer(ex) {}
        std::mutex mutex;
        BlockingOutcome outcome = BlockingOutcome::unknown;
        std::optional<R> value;
        asio::steady_timer timer;
    };
    auto state = std::make_shared<State>(co_await asio::this_coro::executor);
    state->timer.expires_after(limit);
    asio::post(blocking, [state, fn = std::move(fn)]() mutable {
        std::optional<R> value;
        BlockingOutcome outcome = BlockingOutcome::finished;
        try {
            value.emplace(fn());
        } catch (...) {
            outcome = BlockingOutcome::failed;
        }
        {
            std::lock_guard lock(state->mutex);
            state->outcome = outcome;
            state->value = std::move(value);
        }
        // Posted to the waiter's executor, so it cannot run before the wait below has begun.
        asio::post(state->timer.get_executor(), [state] { state->timer.cancel(); });
    });
    co_await state->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    std::lock_guard lock(state->mutex);
    if (state->outcome == BlockingOutcome::unknown) {
        co_return TimedResult<R>{BlockingOutcome::timed_out, std::nullopt};
    }
    co_return TimedResult<R>{state->outcome, std::move(state->value)};
}

}  // namespace varnel
