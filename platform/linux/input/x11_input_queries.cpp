// SPDX-License-Identifier: MIT
#include "input/x11_input_queries.hpp"

#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace varnel::x11 {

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
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        return std::nullopt;
    }
    return opcode;
}

}  // namespace varnel::x11
