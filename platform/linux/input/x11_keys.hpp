// SPDX-License-Identifier: MIT
#pragma once
// X11 key codes to the keys the numpad listener tells apart. A keypad key is recognised by the
// keysym at its first level (what it reports with NumLock off), never by its number, which
// differs between keyboards and servers.

#include <X11/Xlib.h>

#include <array>
#include <cstdint>

#include "numpad_hook/key_repeat.hpp"
#include "types/key.hpp"

namespace varnel::x11 {

// What a key whose first-level keysym is `level0` reports with NumLock on or off. With NumLock
// off the keypad's digit and decimal keys are navigation keys (`Key::other`).
Key key_from_keysym(KeySym level0, bool numlock_on);

// Per key code: what it reports in each NumLock state, and whether it auto-repeats. Built once
// from the server's keyboard description and rebuilt when that changes; a lookup is one index.
class KeyTable {
public:
    struct Entry {
        Key numlock_off = Key::unknown;
        Key numlock_on = Key::unknown;
        bool repeats = false;
    };

    // Reads keysyms, the NumLock modifier and the repeat controls through Xkb.
    void load(Display* display);

    Key key(unsigned keycode, bool numlock_on) const
    {
        const Entry& e = entries_[keycode & 0xFF];
        return numlock_on ? e.numlock_on : e.numlock_off;
    }
    bool repeats(unsigned keycode) const { return entries_[keycode & 0xFF].repeats; }
    unsigned numlock_mask() const { return numlock_mask_; }
    KeyRepeatSettings repeat_settings() const { return repeat_; }

    // For tests and benchmarks.
    void set(unsigned keycode, Entry entry) { entries_[keycode & 0xFF] = entry; }

private:
    std::array<Entry, 256> entries_{};
    unsigned numlock_mask_ = 0;
    KeyRepeatSettings repeat_;
};

}  // namespace varnel::x11
