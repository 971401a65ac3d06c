// SPDX-License-Identifier: MIT
#pragma once
// The HUD reader: game window capture, red-mil recognition and the red-mil poller.

#include <memory>

#include "async/notify_channel.hpp"
#include "bridge/command_table.hpp"
#include "shell/app_handle.hpp"

namespace varnel {

class Platform;

class HudFeature {
public:
    // `platform` outlives the feature.
    HudFeature(AppHandle app, Platform& platform);
    ~HudFeature();
    HudFeature(const HudFeature&) = delete;
    HudFeature& operator=(const HudFeature&) = delete;

    // set_red_mil_auto, get_red_mil_auto, read_red_mil_now
    void add_commands(CommandTable& table);
    // Setup: the red-mil request task, one reading per batch of notifications on `requests`.
    void start_request_task(std::shared_ptr<NotifyChannel> requests);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel
