// SPDX-License-Identifier: MIT
#include "fakes/fake_app.hpp"

#include <algorithm>
#include <thread>

namespace varnel::testing {

// Stands in for the pages, windows and event loop so that tests can run without a real desktop.
// Delivered events are parsed and stored under a lock, window calls update plain fields and a call
// log, and non-empty failure strings make chosen calls return errors. The application object wires
// these to its executors and turns the loop on the test's own thread until a condition holds or
// time runs out.
void RecordingPageSink::deliver(std::string_view name, std::string payload_json)
{
    std::lock_guard lock(mutex_);
    events_.push_back(RecordedEvent{std::string(name), Json::parse(payload_json)});
}

// Returns a copy made under the lock, so a test can walk through it while further events arrive.
std::vector<RecordedEvent> RecordingPageSink::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<RecordedEvent> RecordingPageSink::events_named(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(out),
                 [&](const RecordedEvent& e) { return e.name == name; });
    return out;
}

void RecordingPageSink::clear()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

namespace {

// Logs the call and reports success, for operations that have no failure switch.
Result<void> done(std::vector<std::string>& calls, std::string call)
{
    calls.push_back(std::move(call));
    return {};
}

}  // namespace

Result<void> FakeWindow::show()
{
    visible = true;
    return done(calls, "show");
}
Result<void> FakeWindow::hide()
{
    visible = false;
    return done(calls, "hide");
}
Result<void> FakeWindow::set_focus()
{
    focused = true;
    return done(calls, "focus");
}
Result<void> FakeWindow::close()
{
    calls.emplace_back("close");
    // A window without a handler closes at once. If the handler cancels, visible stays as the
    // handler left it.
    if (!close_handler || close_handler() == CloseDecision::proceed) {
        visible = false;
    }
    return {};
}
Result<void> FakeWindow::minimize() { return done(calls, "minimize"); }
Result<void> FakeWindow::toggle_maximize()
{
    maximized = !maximized;
    return done(calls, "toggle_maximize");
}
Result<void> FakeWindow::start_dragging() { return done(calls, "start_dragging"); }
Result<void> FakeWindow::set_ignore_cursor_events(bool ignore)
{
    // The attempt is logged even when it then fails, but ignores_cursor changes only on success.
    calls.push_back(std::string("ignore_cursor:") + (ignore ? "true" : "false"));
    if (!fail_set_ignore_cursor_events.empty()) {
        return make_error(fail_set_ignore_cursor_events);
    }
    ignores_cursor = ignore;
    return {};
}
Result<bool> FakeWindow::is_visible()
{
    if (!fail_is_visible.empty()) {
        return make_error(fail_is_visible);
    }
    return visible;
}
Result<bool> FakeWindow::is_focused() { return focused; }
Result<bool> FakeWindow::is_maximized() { return maximized; }
Result<bool> FakeWindow::is_minimized() { return false; }
Result<PhysicalPosition> FakeWindow::outer_position()
{
    if (!fail_geometry.empty()) {
        return make_error(fail_geometry);
    }
    return position;
}
// The fake window has no frame, so inner and outer geometry are the same, and one fail_geometry
// message breaks all four queries.
Result<PhysicalPosition> FakeWindow::inner_position() { return outer_position(); }
Result<PhysicalSize> FakeWindow::outer_size()
{
    if (!fail_geometry.empty()) {
        return make_error(fail_geometry);
    }
    return size;
}
Result<PhysicalSize> FakeWindow::inner_size() { return outer_size(); }
Result<double> FakeWindow::scale_factor()
{
    if (!fail_scale_factor.empty()) {
        return make_error(fail_scale_factor);
    }
    return scale;
}
Result<std::string> FakeWindow::title() { return window_title; }

FakeWindow& FakeWindowSystem::add(std::string label)
{
    // Windows are held by pointer, so the returned reference stays valid when the vector grows,
    // until that window is removed.
    windows_.push_back(std::make_unique<FakeWindow>(std::move(label)));
    return *windows_.back();
}

void FakeWindowSystem::remove(std::string_view label)
{
    std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

Window* FakeWindowSystem::window(std::string_view label)
{
    for (auto& w : windows_) {
        if (w->label() == label) {
            return w.get();
        }
    }
    // Counts failed lookups, so a test can tell that a missing window was asked for.
    ++missed_lookups;
    return nullptr;
}

std::vector<Window*> FakeWindowSystem::windows()
{
    // These pointers do not own the windows and dangle once a window is removed.
    std::vector<Window*> out;
    for (auto& w : windows_) {
        out.push_back(w.get());
    }
    return out;
}

Result<CursorPosition> FakeWindowSystem::cursor_position()
{
    if (!fail_cursor_position.empty()) {
        return make_error(fail_cursor_position);
    }
    return cursor;
}

FakeApp::FakeApp()
    : handle_(std::make_shared<const AppContext>(
          AppContext{io_.get_executor(), blocking_.get_executor(), http_.get_executor(), ui_, windows, events}))
{
}

FakeApp::~FakeApp()
{
    // Waits for both pools before any member is destroyed, since their remaining work may still
    // use the windows or the loop.
    blocking_.join();
    http_.join();
}

bool FakeApp::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // A loop that has run out of work is stopped, and run_for would return at once without
        // this.
        io_.restart();
        // Work finishing on the blocking pool posts back here, so poll rather than run to empty.
        if (io_.run_for(std::chrono::milliseconds(5)) == 0) {
            std::this_thread::yield();
        }
    }
    // Asks once more, so a condition met during the last turn still counts, and a zero limit still
    // gets one check.
    return done();
}

// Runs a coroutine to its end from ordinary test code, turning the loop until the completion
// callback sets finished.
void FakeApp::run(asio::awaitable<void> task)
{
    std::exception_ptr error;
    bool finished = false;
    asio::co_spawn(handle_.new_strand(), std::move(task), [&](std::exception_ptr e) {
        error = e;
        finished = true;
    });
    if (!run_until([&] { return finished; })) {
        throw std::runtime_error("task did not finish");
    }
    if (error) {
        // Passes the task's own exception on to the test, where it would otherwise be lost in the
        // callback.
        std::rethrow_exception(error);
    }
}

}  // namespace varnel::testing
