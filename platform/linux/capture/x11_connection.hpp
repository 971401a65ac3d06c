// SPDX-License-Identifier: MIT
#pragma once
// An Xlib connection of our own whose protocol errors are recorded instead of ending the process.

#include <memory>

#include <X11/Xlib.h>

namespace varnel::x11 {

class Connection {
public:
    // Null when no display can be opened.
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }

    // Forgets earlier errors; then, after the calls to check, `sync_error()` waits for the server to
    // process them and returns the first error code they caused (0 for none).
    void clear_error();
    int sync_error();

private:
    explicit Connection(Display* display);
    Display* display_;
};

}  // namespace varnel::x11
