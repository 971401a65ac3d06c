// SPDX-License-Identifier: MIT
#pragma once
// Menu accelerators as pages write them ("CmdOrCtrl+Shift+O", "alt+f4"), checked and brought to
// one form the platforms translate: modifiers Ctrl, Shift, Alt, Super in that order, then the key
// ("Ctrl+Shift+O", "Alt+F4"). Cmd/Command/Meta mean Super here; CmdOrCtrl means Ctrl.

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace varnel {

Result<std::string> normalise_accelerator(std::string_view text);

}  // namespace varnel
