// SPDX-License-Identifier: MIT
#pragma once
// The physical right button on X11: XInput2 raw button events on the root window, on a connection
// of our own. Raw events name the device's own button number, before the user's button mapping,
// and arrive only when a button moves, so waiting for them costs nothing while the mouse is idle.

#include "ports/pointer_source.hpp"
#include "x11/x11_connection.hpp"
#include "x11/x11_wait.hpp"

namespace varnel {

class X11PointerSource : public PointerSource {
public:
    X11PointerSource();  // throws std::runtime_error without a display or XInput 2

    std::optional<bool> wait_right_button() override;
    void wake() override { wake_.signal(); }

private:
    bool read_events();  // true when the right button changed

    std::unique_ptr<x11::Connection> connection_;
    x11::WakeFd wake_;
    int xi_opcode_ = 0;
    bool down_ = false;
};

}  // namespace varnel
