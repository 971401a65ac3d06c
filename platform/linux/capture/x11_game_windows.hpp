// SPDX-License-Identifier: MIT
#pragma once
// The top-level windows of the X display and the processes that own them.

#include <memory>
#include <mutex>

#include "ports/game_capture.hpp"
#include "x11/x11_connection.hpp"

namespace varnel {

class X11GameWindows final : public GameWindowSource {
public:
    X11GameWindows() = default;

    // The window manager's client list (_NET_CLIENT_LIST) when there is one, else the root's children.
    std::vector<NativeWindowId> top_level_windows() override;
    bool is_visible(NativeWindowId window) override;
    // Owner by _NET_WM_PID, else by the X-Resource extension; then /proc.
    std::vector<std::string> owner_image_paths(NativeWindowId window) override;

private:
    // Opens the connection on first use; null when there is no display.
    Display* display();

    std::mutex mutex_;  // Xlib calls on one connection, one at a time
    std::unique_ptr<x11::Connection> connection_;
    bool tried_ = false;
};

}  // namespace varnel
