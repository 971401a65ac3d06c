// SPDX-License-Identifier: MIT
#pragma once
// The one-time setup step that runs once the windows exist and the UI loop is ready, and the
// close behaviour of "main" and "feed". Each feature hands in its own step; a step that is empty
// (its feature is not there) is skipped.

#include <functional>

#include "ports/window_system.hpp"
#include "shell/app_handle.hpp"
#include "util/result.hpp"

namespace varnel {

struct SetupSteps {
    std::function<Result<void>()> register_shortcuts;
    std::function<void()> start_at_aim_watcher;
    std::function<void()> listen_at_set_enabled;
    std::function<void()> start_keyboard_listener;
    std::function<void()> start_red_mil_task;
    std::function<void()> listen_crcon_requests;
};

// UI thread, once. Fails only when a shortcut cannot be registered; start-up then ends.
Result<void> run_setup(WindowSystem& windows, const AppHandle& app, const SetupSteps& steps);

// Hides every window, then asks the application to exit with code 0. The close goes ahead.
CloseDecision close_main(WindowSystem& windows, const AppHandle& app);
// The feed window survives being closed: it is only hidden.
CloseDecision close_feed(Window& feed);

}  // namespace varnel
