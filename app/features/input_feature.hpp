// SPDX-License-Identifier: MIT
#pragma once
// Overlay input: feed lock, AT-aim right-button watcher, numpad listener, global shortcuts.

#include <memory>

#include "async/notify_channel.hpp"
#include "bridge/command_table.hpp"
#include "shell/app_handle.hpp"
#include "util/result.hpp"

namespace varnel {

class Platform;

class InputFeature {
public:
    // `platform` outlives the feature.
    InputFeature(AppHandle app, Platform& platform);
    ~InputFeature();
    InputFeature(const InputFeature&) = delete;
    InputFeature& operator=(const InputFeature&) = delete;

    // set_feed_locked, get_feed_locked
    void add_commands(CommandTable& table);
    // Setup, in this order (the shell calls them from its setup step):
    Result<void> register_shortcuts();  // error names the combination that could not be had
    void start_at_aim_watcher();        // throws std::runtime_error when the thread cannot start
    void listen_at_set_enabled();
    void start_numpad_listener(std::shared_ptr<NotifyChannel> red_mil_requests);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel
