// SPDX-License-Identifier: MIT
#pragma once
// An application for unit tests: one io_context plays task runtime and UI thread, beside real
// blocking and HTTP pools; windows are fakes that record what was done to them, and every
// emitted event is recorded.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "shell/app_handle.hpp"

namespace varnel::testing {

struct RecordedEvent {
    std::string name;
    Json payload;
};

class RecordingPageSink : public PageSink {
public:
    void deliver(std::string_view name, std::string payload_json) override;
    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(std::string_view name) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

class FakeWindow : public Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}

    const std::string& label() const override { return label_; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> set_focus() override;
    Result<void> close() override;
    Result<void> minimize() override;
    Result<void> toggle_maximize() override;
    Result<void> start_dragging() override;
    Result<void> set_ignore_cursor_events(bool ignore) override;
    Result<bool> is_visible() override;
    Result<bool> is_focused() override;
    Result<bool> is_maximized() override;
    Result<bool> is_minimized() override;
    Result<PhysicalPosition> outer_position() override;
    Result<PhysicalPosition> inner_position() override;
    Result<PhysicalSize> outer_size() override;
    Result<PhysicalSize> inner_size() override;
    Result<double> scale_factor() override;
    Result<std::string> title() override;
    void set_close_handler(std::function<CloseDecision()> handler) override { close_handler = std::move(handler); }

    // State a test sets or reads.
    bool visible = false;
    bool focused = false;
    bool maximized = false;
    bool ignores_cursor = false;
    PhysicalPosition position{0, 0};
    PhysicalSize size{400, 300};
    double scale = 1.0;
    std::string window_title;
    std::function<CloseDecision()> close_handler;
    // Failures a test injects: the text of the next calls of that operation, until cleared.
    std::string fail_set_ignore_cursor_events;
    std::string fail_is_visible;
    std::string fail_geometry;
    std::string fail_scale_factor;
    // Every operation, in call order ("show", "hide", "ignore_cursor:true", ...).
    std::vector<std::string> calls;

private:
    std::string label_;
};

class FakeWindowSystem : public WindowSystem {
public:
    FakeWindow& add(std::string label);
    void remove(std::string_view label);

    Window* window(std::string_view label) override;
    std::vector<Window*> windows() override;
    Result<CursorPosition> cursor_position() override;
    void exit(int code) override { exit_code = code; }

    CursorPosition cursor{0, 0};
    std::string fail_cursor_position;
    std::optional<int> exit_code;
    // Lookups of a label that no window has: lets a test wait until a task has seen a window go.
    std::size_t missed_lookups = 0;

private:
    std::vector<std::unique_ptr<FakeWindow>> windows_;
};

// UI work goes onto the test's io_context, so it runs when the test runs the context.
class ContextUiThread : public UiThread {
public:
    explicit ContextUiThread(asio::io_context& io) : io_(io) {}
    void post(std::function<void()> fn) override { asio::post(io_, std::move(fn)); }

private:
    asio::io_context& io_;
};

class FakeApp {
public:
    FakeApp();
    ~FakeApp();

    AppHandle handle() const { return handle_; }
    asio::io_context& io() { return io_; }

    // Runs the io_context until `done()` is true or `limit` passes; returns done().
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Spawns `task` on a strand of the task runtime and runs until it finishes; rethrows.
    template <class T>
    T run(asio::awaitable<T> task);
    void run(asio::awaitable<void> task);

    FakeWindowSystem windows;
    RecordingPageSink pages;
    EventBus events{pages};

private:
    asio::io_context io_;
    asio::thread_pool blocking_{2};
    // More threads than the proxy lets run at once, so that its own limit is what tests see.
    asio::thread_pool http_{8};
    ContextUiThread ui_{io_};
    AppHandle handle_;
};

template <class T>
T FakeApp::run(asio::awaitable<T> task)
{
    // Wrapped so that T need not be default-constructible, as co_spawn's own handler would want.
    std::optional<T> value;
    run([](asio::awaitable<T> inner, std::optional<T>& out) -> asio::awaitable<void> {
        out.emplace(co_await std::move(inner));
    }(std::move(task), value));
    return std::move(*value);
}

}  // namespace varnel::testing
