// SPDX-License-Identifier: MIT
#include "shell/setup.hpp"

#include "shell/app_config.hpp"

namespace varnel {

namespace {

// Runs the start-up steps in a fixed order and wires up the windows' close handling. Shortcut
// registration comes first, so its failure returns before any other step has started. Missing
// windows are skipped, and the results of window calls are dropped, so neither stops the setup.
// Closing "main" hides all windows at once and posts the exit to the UI thread.
void run_if_set(const std::function<void()>& step)
{
    if (step) {
        step();
    }
}

}  // namespace

Result<void> run_setup(WindowSystem& windows, const AppHandle& app, const SetupSteps& steps)
{
    if (steps.register_shortcuts) {
        if (auto registered = steps.register_shortcuts(); !registered) {
            return registered;
        }
    }
    run_if_set(steps.start_at_aim_watcher);
    run_if_set(steps.listen_at_set_enabled);
    if (Window* at_aim = windows.window(kAtAimLabel)) {
        (void)at_aim->set_ignore_cursor_events(true);
    }
    run_if_set(steps.start_keyboard_listener);
    run_if_set(steps.start_red_mil_task);
    if (Window* main = windows.window(kMainLabel)) {
        (void)main->show();
        (void)main->set_focus();
        // The handler owns a copy of the app handle but only refers to the window system, which
        // must outlive it.
        main->set_close_handler([&windows, app] { return close_main(windows, app); });
    }
    run_if_set(steps.listen_crcon_requests);
    if (Window* feed = windows.window(kFeedLabel)) {
        feed->set_close_handler([feed] { return close_feed(*feed); });
    }
    return {};
}

CloseDecision close_main(WindowSystem& windows, const AppHandle& app)
{
    for (Window* window : windows.windows()) {
        (void)window->hide();
    }
    app.exit(0);
    return CloseDecision::proceed;
}

CloseDecision close_feed(Window& feed)
{
    (void)feed.hide();
    return CloseDecision::cancel;
}

}  // namespace varnel
