// SPDX-License-Identifier: MIT
#include "features/settings_commands.hpp"

namespace varnel {

void add_settings_commands(CommandTable&) {}

}  // namespace varnel
