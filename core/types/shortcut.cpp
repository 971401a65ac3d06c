// SPDX-License-Identifier: MIT
#include "types/shortcut.hpp"

namespace varnel {

// Builds the name from left to right, Ctrl before Shift before the key, so control with tab gives
// "Ctrl+Tab".
std::string describe(const Shortcut& shortcut)
{
    std::string text;
    if (shortcut.modifiers.control) {
        text += "Ctrl+";
    }
    if (shortcut.modifiers.shift) {
        text += "Shift+";
    }
    // There is no default case: a value outside the enum adds nothing after the modifiers.
    switch (shortcut.key) {
    case ShortcutKey::key_q: text += "Q"; break;
    case ShortcutKey::key_n: text += "N"; break;
    case ShortcutKey::key_f: text += "F"; break;
    case ShortcutKey::key_b: text += "B"; break;
    case ShortcutKey::tab: text += "Tab"; break;
    case ShortcutKey::unknown: text += "?"; break;
    }
    return text;
}

}  // namespace varnel
