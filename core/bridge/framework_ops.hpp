// SPDX-License-Identifier: MIT
#pragma once
// The window, app, webview and path operations that pages may use besides our own commands.
// Everything outside the grant is refused with a clear error, also when the page-side interface
// offers it (resize, move, retitle, always-on-top, global shortcuts, ...).

#include "bridge/command_table.hpp"
#include "ports/window_system.hpp"

namespace varnel {

// Names such as "window.show" or "path.join", run on the UI thread. `args.label` may name
// another window than the caller's.
void add_framework_ops(CommandTable& table, WindowSystem& windows);

}  // namespace varnel
