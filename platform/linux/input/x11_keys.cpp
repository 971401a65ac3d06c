// SPDX-License-Identifier: MIT
#include "input/x11_keys.hpp"

#include "input/x11_input_queries.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <memory>

namespace varnel::x11 {

// Works out which numpad key each X11 key code stands for and whether it repeats. KeyTable::load
// reads the NumLock mask, the repeat controls and the first-level keysym of each code from the
// server, then runs key_from_keysym twice per code, once for each NumLock state. Later lookups
// read the finished table and need no call to the server.
Key key_from_keysym(KeySym level0, bool numlock_on)
{
    // The keys that only report a digit (or the decimal) with NumLock on.
    const auto locked = [numlock_on](Key key) { return numlock_on ? key : Key::other; };
    switch (level0) {
    case XK_KP_Insert: return locked(Key::kp_0);
    case XK_KP_End: return locked(Key::kp_1);
    case XK_KP_Down: return locked(Key::kp_2);
    case XK_KP_Next: return locked(Key::kp_3);
    case XK_KP_Left: return locked(Key::kp_4);
    case XK_KP_Begin: return locked(Key::kp_5);
    case XK_KP_Right: return locked(Key::kp_6);
    case XK_KP_Home: return locked(Key::kp_7);
    case XK_KP_Up: return locked(Key::kp_8);
    case XK_KP_Prior: return locked(Key::kp_9);
    case XK_KP_Delete: return locked(Key::kp_decimal);
    // Layouts whose keypad reports digits at the first level do so in either state.
    case XK_KP_0: return Key::kp_0;
    case XK_KP_1: return Key::kp_1;
    case XK_KP_2: return Key::kp_2;
    case XK_KP_3: return Key::kp_3;
    case XK_KP_4: return Key::kp_4;
    case XK_KP_5: return Key::kp_5;
    case XK_KP_6: return Key::kp_6;
    case XK_KP_7: return Key::kp_7;
    case XK_KP_8: return Key::kp_8;
    case XK_KP_9: return Key::kp_9;
    case XK_KP_Decimal: return Key::kp_decimal;
    case XK_KP_Separator: return Key::kp_separator;
    case XK_KP_Multiply: return Key::kp_multiply;
    case XK_KP_Add: return Key::kp_add;
    case XK_KP_Subtract: return Key::kp_subtract;
    case XK_KP_Divide: return Key::kp_divide;
    case XK_KP_Enter: return Key::kp_enter;
    case XK_Return: return Key::enter;
    default: return Key::other;
    }
}

void KeyTable::load(Display* display)
{
    // A reload starts from blank entries, so codes outside the server's range report Key::unknown,
    // while known codes with no numpad meaning report Key::other.
    entries_.fill(Entry{});
    numlock_mask_ = x11::numlock_mask(display);

    // Asking for no map parts gives a bare description, which XkbGetControls then needs as the
    // place to put its controls.
    XkbDescPtr raw = XkbGetMap(display, 0, XkbUseCoreKbd);
    std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> desc(raw, [](XkbDescPtr d) { XkbFreeKeyboard(d, 0, True); });
    if (desc && XkbGetControls(display, XkbRepeatKeysMask | XkbPerKeyRepeatMask | XkbControlsEnabledMask,
                               desc.get()) == Success &&
        desc->ctrls != nullptr) {
        const XkbControlsRec& ctrls = *desc->ctrls;
        repeat_.enabled = (ctrls.enabled_ctrls & XkbRepeatKeysMask) != 0;
        repeat_.delay = std::chrono::milliseconds(ctrls.repeat_delay);
        repeat_.interval = std::chrono::milliseconds(ctrls.repeat_interval);
        // One bit per key code, lowest bit first: code 38 is bit 6 of byte 4.
        for (unsigned code = 0; code < 256; ++code) {
            entries_[code].repeats = (ctrls.per_key_repeat[code / 8] & (1u << (code % 8))) != 0;
        }
    }
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    for (int code = min_code; code <= max_code && code < 256; ++code) {
        // Group 0, level 0. A key giving XK_KP_End is stored as Key::other for NumLock off and
        // Key::kp_1 for NumLock on.
        const KeySym level0 = XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0);
        entries_[code].numlock_off = key_from_keysym(level0, false);
        entries_[code].numlock_on = key_from_keysym(level0, true);
    }
}

}  // namespace varnel::x11
