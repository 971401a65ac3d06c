// SPDX-License-Identifier: MIT
#include "input/x11_pointer_source.hpp"

#include <X11/extensions/XInput2.h>

#include <stdexcept>

#include "input/x11_input_queries.hpp"

namespace varnel {

namespace {

constexpr int kRightButton = 3;  // physical button number on X11

// Whether the physical right button is down right now. The server reports logical buttons, so the
// pointer mapping is walked back to the physical one.
bool query_right_button(Display* display)
{
    // The first master pointer. XIGetClientPointer may answer 0 for a client that never moved
    // the pointer, and querying device 0 is an X error the toolkit's handler would abort on.
    int pointer = -1;
    int count = 0;
    if (XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count)) {
        for (int i = 0; i < count && pointer < 0; ++i) {
            if (devices[i].use == XIMasterPointer) {
                pointer = devices[i].deviceid;
            }
        }
        XIFreeDeviceInfo(devices);
    }
    if (pointer < 0) {
        return false;
    }
    Window root = 0;
    Window child = 0;
    double root_x = 0;
    double root_y = 0;
    double win_x = 0;
    double win_y = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    if (!XIQueryPointer(display, pointer, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &win_x,
                        &win_y, &buttons, &mods, &group)) {
        return false;
    }
    unsigned char map[256] = {};
    const int mapped = XGetPointerMapping(display, map, sizeof map);
    bool down = false;
    if (mapped >= kRightButton) {
        const int logical = map[kRightButton - 1];
        down = logical > 0 && logical < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, logical);
    }
    XFree(buttons.mask);
    return down;
}

}  // namespace

X11PointerSource::X11PointerSource() : connection_(x11::open_display())
{
    wake_.require();
    const auto opcode = x11::xinput2_opcode(connection_->display());
    if (!opcode) {
        throw std::runtime_error("the X server has no XInput 2");
    }
    xi_opcode_ = *opcode;
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawButtonPress);
    XISetMask(mask_bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits};
    XISelectEvents(connection_->display(), DefaultRootWindow(connection_->display()), &mask, 1);
    down_ = query_right_button(connection_->display());
    XSync(connection_->display(), False);
}

bool X11PointerSource::read_events()
{
    // Stops at the first change and leaves the rest queued, so a click shorter than the watcher's
    // turn still comes out as a press and a release.
    while (XPending(connection_->display()) > 0) {
        XEvent event;
        XNextEvent(connection_->display(), &event);
        if (event.type != GenericEvent || event.xcookie.extension != xi_opcode_ ||
            !XGetEventData(connection_->display(), &event.xcookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        const bool is_right = raw->detail == kRightButton;
        const bool pressed = raw->evtype == XI_RawButtonPress;
        XFreeEventData(connection_->display(), &event.xcookie);
        if (is_right && pressed != down_) {
            down_ = pressed;
            return true;
        }
    }
    return false;
}

std::optional<bool> X11PointerSource::wait_right_button()
{
    for (;;) {
        switch (x11::wait_for(connection_->display(), wake_, -1)) {
        case x11::Ready::x_events:
            if (read_events()) {
                return down_;
            }
            break;
        case x11::Ready::woken:
            wake_.clear();
            (void)read_events();
            return down_;
        case x11::Ready::timed_out:
            break;
        case x11::Ready::failed:
        case x11::Ready::unknown:
            return std::nullopt;
        }
    }
}

}  // namespace varnel
