// SPDX-License-Identifier: MIT
#pragma once
// The CRCON link: live kill feed and request proxy.

#include <memory>

#include "bridge/command_table.hpp"
#include "shell/app_handle.hpp"

namespace varnel {

class Platform;

class CrconFeature {
public:
    // Builds the live-feed HTTP client; throws std::runtime_error when it cannot be built.
    // `platform` outlives the feature.
    CrconFeature(AppHandle app, Platform& platform);
    ~CrconFeature();
    CrconFeature(const CrconFeature&) = delete;
    CrconFeature& operator=(const CrconFeature&) = delete;

    // set_crcon_config, start_live_feed, stop_live_feed, get_live_feed_status
    void add_commands(CommandTable& table);
    // Setup: answers "crcon-req" page events with "crcon-res".
    void listen_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel
