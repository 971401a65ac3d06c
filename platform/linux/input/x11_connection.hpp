// SPDX-License-Identifier: MIT
#pragma once
// An Xlib connection of our own, and an eventfd to wake or stop the thread that waits on it.
// Each input backend opens its own connection so nothing the toolkit selects or grabs on its
// connection mixes with ours, and each connection is used by one thread at a time.

#include <X11/Xlib.h>

#include <memory>
#include <optional>

namespace varnel::x11 {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Throws std::runtime_error naming the display when it cannot be opened.
DisplayPtr open_display();

// A counter the waiting thread polls beside the X connection.
class WakeFd {
public:
    WakeFd();  // throws std::system_error
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    void signal() const;  // any thread
    void clear() const;   // the waiting thread
    int fd() const { return fd_; }

private:
    int fd_;
};

enum class Ready { unknown, x_events, woken, timed_out, failed };

// Flushes `display`, then waits until it has events queued or readable, `wake` is signalled, or
// `timeout_ms` passes (-1: no limit). Events already queued count at once.
Ready wait_for(Display* display, const WakeFd& wake, int timeout_ms);

// The modifier bit NumLock sets (usually Mod2), or 0 when no modifier carries it. Read from the
// core modifier map, which needs no Xkb state on this connection.
unsigned numlock_mask(Display* display);

// The XInput2 opcode, or nullopt when the server has no XInput 2.1 or later.
std::optional<int> xinput2_opcode(Display* display);

}  // namespace varnel::x11
