// SPDX-License-Identifier: MIT
#pragma once
// A global shortcut: a set of modifiers and one key. Either Ctrl key and either Shift key count;
// no other modifier may be held.

#include <cstdint>
#include <string>

namespace varnel {

enum class ShortcutKey : std::uint8_t { unknown, key_q, key_n, key_f, key_b, tab };

struct Modifiers {
    bool control = false;
    bool shift = false;
    bool operator==(const Modifiers&) const = default;
};

struct Shortcut {
    Modifiers modifiers;
    ShortcutKey key = ShortcutKey::unknown;
    bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState : std::uint8_t { unknown, pressed, released };

// "Ctrl+Shift+N", as a user would name it.
std::string describe(const Shortcut& shortcut);

}  // namespace varnel
