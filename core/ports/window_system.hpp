// SPDX-License-Identifier: MIT
#pragma once
// The windows of the shell as the core sees them. Every method must be called on the UI thread;
// code elsewhere goes through AppHandle::on_ui / post_ui. Failures come back as error texts from
// the window layer.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace varnel {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct CursorPosition {
    double x = 0;
    double y = 0;
};

enum class CloseDecision { unknown, proceed, cancel };

class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> close() = 0;  // asks for a close, as the title bar's button does
    virtual Result<void> minimize() = 0;
    virtual Result<void> toggle_maximize() = 0;
    virtual Result<void> start_dragging() = 0;
    // true: clicks and movement pass through the whole window; false: it takes the mouse again.
    virtual Result<void> set_ignore_cursor_events(bool ignore) = 0;

    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_focused() = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Result<PhysicalPosition> inner_position() = 0;
    virtual Result<PhysicalSize> outer_size() = 0;
    virtual Result<PhysicalSize> inner_size() = 0;
    virtual Result<double> scale_factor() = 0;
    virtual Result<std::string> title() = 0;

    // Called on the UI thread when a close is requested (title bar, Alt+F4, or close()).
    virtual void set_close_handler(std::function<CloseDecision()> handler) = 0;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // nullptr when no window has that label.
    virtual Window* window(std::string_view label) = 0;
    // Every window, in creation order.
    virtual std::vector<Window*> windows() = 0;
    virtual Result<CursorPosition> cursor_position() = 0;
    // Ends the UI loop; the process then exits with `code`.
    virtual void exit(int code) = 0;
};

}  // namespace varnel
