// SPDX-License-Identifier: MIT
#pragma once
// The window, app, webview, path and resource operations that pages may use besides our own
// commands. Everything outside the grant is refused with a clear error, also when the page-side
// interface offers it (resize, move, retitle, always-on-top, global shortcuts, ...).

#include <string_view>
#include <vector>

#include "bridge/command_table.hpp"
#include "ports/window_system.hpp"

namespace varnel {

// Names such as "window.show" or "path.join". UI thread: window operations run directly.
// `caller` is the label of the window whose page asked; `args.label` may name another window.
CommandResult run_framework_op(WindowSystem& windows, std::string_view caller, std::string_view op, const Json& args);

bool is_granted_op(std::string_view op);
const std::vector<std::string_view>& granted_ops();

}  // namespace varnel
