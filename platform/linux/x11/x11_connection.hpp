// SPDX-License-Identifier: MIT
#pragma once
// An Xlib connection of our own whose protocol errors are recorded instead of ending the process.
// Each backend (keys, shortcuts, the pointer, each capture session) opens its own, so nothing the
// toolkit selects or grabs on its connection mixes with ours; one thread at a time uses each.

#include <X11/Xlib.h>

#include <memory>

namespace varnel::x11 {

class Connection {
public:
    // Puts in place the process's X error handler that records errors on our connections and
    // passes the others on. Call it once on the UI thread at start-up, before any connection is
    // opened and while no GDK error trap is pushed: GDK restores the handler it saw when its
    // outermost trap is popped, so one set from another thread meanwhile would be lost.
    // Later calls do nothing.
    static void install_error_handler();

    // Null when no display can be opened. Installs the handler if that has not been done (for
    // programs without a UI thread, such as tests and tools).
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

// Connection::open() for callers that cannot go on without one: throws std::runtime_error naming
// the display.
std::unique_ptr<Connection> open_display();

}  // namespace varnel::x11
