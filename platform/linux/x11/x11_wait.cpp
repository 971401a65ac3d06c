// SPDX-License-Identifier: MIT
#include "x11/x11_wait.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace varnel::x11 {

// Non-blocking, so that `clear()` returns at once when nothing was signalled.
WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ < 0) {
        // Saved immediately, because later calls may overwrite `errno`.
        error_ = errno;
    }
}

WakeFd::~WakeFd()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WakeFd::require() const
{
    if (!ok()) {
        throw std::system_error(error_, std::system_category(), "eventfd");
    }
}

void WakeFd::signal() const
{
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
}

// One read takes the whole count back to zero: three signals before a clear make a single wake-up.
void WakeFd::clear() const
{
    std::uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);
}

Ready wait_readable(int connection_fd, const WakeFd& wake, int timeout_ms)
{
    pollfd fds[2] = {{connection_fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Ready::failed;
        }
        if (n == 0) {
            return Ready::timed_out;
        }
        // Checked before the X connection, so a stop request gets through even while events keep
        // arriving.
        if ((fds[1].revents & POLLIN) != 0) {
            return Ready::woken;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
            return Ready::failed;
        }
        return Ready::x_events;
    }
}

Ready wait_for(Display* display, const WakeFd& wake, int timeout_ms)
{
    XFlush(display);
    // Xlib may already have read events into its own queue, where `poll` cannot see them; waiting
    // on the socket alone could then sleep with work pending.
    if (XPending(display) > 0) {
        return Ready::x_events;
    }
    return wait_readable(ConnectionNumber(display), wake, timeout_ms);
}

}  // namespace varnel::x11
