// SPDX-License-Identifier: MIT
#include "capture/x11_game_windows.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>

#include "capture/proc_image.hpp"
#include "hud_platform.hpp"

namespace varnel {

namespace {

// Answers three questions about windows on an X display: which are top-level, whether one is
// viewable, and which executable images its owner has. The public methods share one connection,
// opened on first use, and take mutex_ before touching it, because display() and the property
// helpers do no locking themselves. Property reads go through long_property(), which turns a
// failed read into an empty list, so callers can fall through to a second source: the root's
// children for the window list, the X-Resource extension for the process id.
struct XFreeDeleter {
    void operator()(void* data) const
    {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

// Reads a property of 32-bit items (Xlib hands them over as longs). Empty when absent.
std::vector<unsigned long> long_property(Display* display, Window window, const char* name, Atom type)
{
    // The True asks for an existing atom only. If the name was never interned, no window can carry
    // the property, and the window need not be queried.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) {
        return {};
    }
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    // The length counts 32-bit units, so one call returns at most 65536 items.
    const int status = XGetWindowProperty(display, window, property, 0, 1L << 16, False, type, &actual_type,
                                          &actual_format, &count, &remaining, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    // A property of another type still returns Success, but without its data, so the actual type
    // and format must be checked too.
    if (status != Success || actual_type != type || actual_format != 32 || data == nullptr) {
        return {};
    }
    const auto* items = reinterpret_cast<const unsigned long*>(data.get());
    return std::vector<unsigned long>(items, items + count);
}

pid_t pid_from_xres(Display* display, Window window)
{
    int event_base = 0;
    int error_base = 0;
    if (!XResQueryExtension(display, &event_base, &error_base)) {
        return 0;
    }
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success) {
        return 0;
    }
    pid_t pid = 0;
    // Stops at the first positive pid; an entry without a usable one leaves the search running.
    for (long i = 0; i < count && pid <= 0; ++i) {
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
            pid = XResGetClientPid(&values[i]);
        }
    }
    XResClientIdsDestroy(count, values);
    return pid > 0 ? pid : 0;
}

}  // namespace

// The caller must hold mutex_. tried_ is set before the attempt, so a failed open is remembered
// and later calls return null without trying again.
Display* X11GameWindows::display()
{
    if (!tried_) {
        tried_ = true;
        connection_ = x11::Connection::open();
    }
    return connection_ ? connection_->display() : nullptr;
}

std::vector<NativeWindowId> X11GameWindows::top_level_windows()
{
    std::lock_guard lock(mutex_);
    Display* d = display();
    if (d == nullptr) {
        return {};
    }
    const Window root = DefaultRootWindow(d);
    std::vector<NativeWindowId> windows;
    for (const unsigned long id : long_property(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        windows.push_back(id);
    }
    // An absent, unreadable or empty client list all look the same here and lead to the root's
    // children.
    if (!windows.empty()) {
        return windows;
    }
    Window root_out = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root, &root_out, &parent, &children, &count) != 0 && children != nullptr) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

// IsViewable requires the window and all its ancestors to be mapped; being covered by another
// window does not change it.
bool X11GameWindows::is_visible(NativeWindowId window)
{
    std::lock_guard lock(mutex_);
    Display* d = display();
    if (d == nullptr) {
        return false;
    }
    XWindowAttributes attributes{};
    // Fails (status 0, error recorded) for a window that no longer exists.
    return XGetWindowAttributes(d, static_cast<Window>(window), &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// The lock covers just the X calls. The process lookup needs only the pid, so it runs after the
// inner block and does not hold up other users of the connection.
std::vector<std::string> X11GameWindows::owner_image_paths(NativeWindowId window)
{
    pid_t pid = 0;
    {
        std::lock_guard lock(mutex_);
        Display* d = display();
        if (d == nullptr) {
            return {};
        }
        const auto pids = long_property(d, static_cast<Window>(window), "_NET_WM_PID", XA_CARDINAL);
        pid = pids.empty() ? 0 : static_cast<pid_t>(pids.front());
        if (pid <= 0) {
            pid = pid_from_xres(d, static_cast<Window>(window));
        }
    }
    return pid > 0 ? process_image_paths(pid) : std::vector<std::string>{};
}

std::unique_ptr<GameWindowSource> make_game_window_source()
{
    // See make_capture_layer(): the connection is opened later, on a worker thread.
    x11::Connection::install_error_handler();
    return std::make_unique<X11GameWindows>();
}

}  // namespace varnel
