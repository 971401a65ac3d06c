// SPDX-License-Identifier: MIT
#pragma once
// A cheap, copyable reference to the running application: events, the task runtime, the
// blocking pool, the HTTP pool, the UI thread and its windows. Every thread and task keeps its own copy.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include "async/run_elsewhere.hpp"
#include "bridge/event_bus.hpp"
#include "json.hpp"
#include "ports/ui_thread.hpp"
#include "ports/window_system.hpp"

namespace varnel {

struct AppContext {
    asio::any_io_executor tasks;     // the task runtime's worker pool
    asio::any_io_executor blocking;  // threads meant for blocking work (recognition)
    // Threads for network requests only. Kept apart from `blocking`, so that slow servers never
    // hold the threads a reading needs.
    asio::any_io_executor http;
    UiThread& ui;
    WindowSystem& windows;  // UI thread only
    EventBus& events;
};

class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<const AppContext> context) : context_(std::move(context)) {}

    // Any thread. Senders ignore the result: a lost event is not retried or reported.
    Result<void> emit(std::string_view name, const Json& payload) const
    {
        return context_->events.emit(name, payload);
    }
    Result<EventBus::ListenerId> listen(std::string name, EventBus::Listener listener) const
    {
        return context_->events.listen(std::move(name), std::move(listener));
    }

    const asio::any_io_executor& tasks() const { return context_->tasks; }
    const asio::any_io_executor& blocking() const { return context_->blocking; }
    const asio::any_io_executor& http() const { return context_->http; }
    // A fresh strand on the worker pool: each task runs on its own, so its timers and the
    // wake-ups posted to it never race.
    asio::any_io_executor new_strand() const { return asio::make_strand(context_->tasks); }

    // Runs `fn(WindowSystem&)` on the UI thread and resumes with its result.
    template <class F>
    auto on_ui(F fn) const
    {
        auto context = context_;
        return run_on_ui(context_->ui, [context, fn = std::move(fn)]() mutable { return fn(context->windows); });
    }
    // Any thread; fire and forget.
    void post_ui(std::function<void(WindowSystem&)> fn) const
    {
        auto context = context_;
        context_->ui.post([context, fn = std::move(fn)] { fn(context->windows); });
    }

    void exit(int code) const
    {
        post_ui([code](WindowSystem& windows) { windows.exit(code); });
    }

    const AppContext& context() const { return *context_; }

private:
    std::shared_ptr<const AppContext> context_;
};

}  // namespace varnel
