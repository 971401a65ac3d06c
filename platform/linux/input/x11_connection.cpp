// SPDX-License-Identifier: MIT
#include "input/x11_connection.hpp"

#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace varnel::x11 {

// Opens X connections and lets a thread sleep on one while other threads can still wake it.
// wait_for() polls the X socket together with a WakeFd; another thread calls signal(), and the
// waiting thread calls clear() before it waits again, or the next wait would return at once. The
// two queries at the end tell a backend which modifier NumLock uses and whether raw key events can
// be relied on.
DisplayPtr open_display()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        throw std::runtime_error(std::string("cannot open X display ") + (name != nullptr ? name : "(DISPLAY unset)"));
    }
    return display;
}

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ < 0) {
        throw std::system_error(errno, std::system_category(), "eventfd");
    }
}

WakeFd::~WakeFd() { ::close(fd_); }

void WakeFd::signal() const
{
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
}

// Reading resets the counter to zero, so several signals sent before this collapse into one wake.
// The descriptor is non-blocking, so clearing without a signal returns at once.
void WakeFd::clear() const
{
    std::uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);
}

Ready wait_for(Display* display, const WakeFd& wake, int timeout_ms)
{
    XFlush(display);
    // Events Xlib has already read into its own queue no longer make the socket readable; polling
    // without this check could sleep while they wait.
    if (XPending(display) > 0) {
        return Ready::x_events;
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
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
        // Tested before the X socket, so a wake is not hidden by a steady stream of events or by a
        // lost connection.
        if ((fds[1].revents & POLLIN) != 0) {
            return Ready::woken;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
            return Ready::failed;
        }
        return Ready::x_events;
    }
}

// The map has eight rows of max_keypermod keycodes, one row per modifier bit. With 4 per row,
// NumLock at index 16 is in row 4, giving 1 << 4 = 16, which is Mod2Mask. Unused slots hold 0, so
// a keycode of 0 must be turned away first or it would match an empty slot.
unsigned numlock_mask(Display* display)
{
    const KeyCode numlock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr || numlock == 0) {
        if (map != nullptr) {
            XFreeModifiermap(map);
        }
        return 0;
    }
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == numlock) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

std::optional<int> xinput2_opcode(Display* display)
{
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error)) {
        return std::nullopt;
    }
    // 2.1 at least: with 2.0 the server sends raw events only to the grabbing client while any
    // grab is active, so a game's (or a toolkit's implicit) grab would hide presses from us.
    int major = 2;
    int minor = 2;
    // The version goes in as what we support and comes back as what the server offers: 2.0 is
    // refused, 2.1 and 2.2 pass.
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        return std::nullopt;
    }
    return opcode;
}

}  // namespace varnel::x11
