// SPDX-License-Identifier: MIT
#pragma once
// Waiting on an X connection: an eventfd that wakes or stops the waiting thread, and the one wait
// loop every backend thread uses.

#include <X11/Xlib.h>

namespace varnel::x11 {

// A counter the waiting thread polls beside the X connection.
class WakeFd {
public:
    WakeFd();  // never throws: check ok()
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }  // errno of the failed eventfd(), while !ok()
    // Throws std::system_error while !ok(), for owners that cannot run without it.
    void require() const;

    void signal() const;  // any thread
    void clear() const;   // the waiting thread
    int fd() const { return fd_; }

private:
    int fd_;
    int error_ = 0;
};

enum class Ready { unknown, x_events, woken, timed_out, failed };

// Waits until `connection_fd` is readable, `wake` is signalled, or `timeout_ms` passes (-1: no
// limit). Touches no Xlib state, so it may run while another thread holds the connection's lock.
Ready wait_readable(int connection_fd, const WakeFd& wake, int timeout_ms);

// Flushes `display`, then waits until it has events queued or readable, `wake` is signalled, or
// `timeout_ms` passes. Events already queued count at once. Only for a connection this thread
// alone uses.
Ready wait_for(Display* display, const WakeFd& wake, int timeout_ms);

}  // namespace varnel::x11
