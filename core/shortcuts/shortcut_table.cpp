// SPDX-License-Identifier: MIT
#include "shortcuts/shortcut_table.hpp"

namespace varnel {

std::string describe(const Shortcut& shortcut)
{
    std::string text;
    if (shortcut.modifiers.control) {
        text += "Ctrl+";
    }
    if (shortcut.modifiers.shift) {
        text += "Shift+";
    }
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

std::vector<Shortcut> shortcuts_of(std::span<const ShortcutEntry> table)
{
    std::vector<Shortcut> out;
    out.reserve(table.size());
    for (const auto& entry : table) {
        out.push_back(entry.shortcut);
    }
    return out;
}

void handle_shortcut(const AppHandle& app, std::span<const ShortcutEntry> table, const Shortcut& shortcut,
                     ShortcutState state)
{
    if (state != ShortcutState::pressed) {
        return;
    }
    for (const auto& entry : table) {
        if (entry.shortcut == shortcut) {
            (void)app.emit(entry.event, nullptr);
            return;
        }
    }
}

}  // namespace varnel
