// SPDX-License-Identifier: MIT
#pragma once
// What the input backends ask of the server before they listen: NumLock's modifier bit and the
// XInput 2 extension.

#include <X11/Xlib.h>

#include <optional>

namespace varnel::x11 {

// The modifier bit NumLock sets (usually Mod2), or 0 when no modifier carries it. Read from the
// core modifier map, which needs no Xkb state on this connection.
unsigned numlock_mask(Display* display);

// The XInput2 opcode, or nullopt when the server has no XInput 2.1 or later.
std::optional<int> xinput2_opcode(Display* display);

}  // namespace varnel::x11
