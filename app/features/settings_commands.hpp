// SPDX-License-Identifier: MIT
#pragma once

#include "bridge/command_table.hpp"

namespace varnel {

class Platform;

// load_app_config and save_app_config, on the main thread.
void add_settings_commands(CommandTable& table, Platform& platform);

}  // namespace varnel
