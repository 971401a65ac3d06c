// SPDX-License-Identifier: MIT
#include "shortcuts/shortcut_table.hpp"

namespace varnel {

// Both functions read the same kind of table: one lists the combinations to register, the other
// turns a press into its event.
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
            // Stops at the first match, so a repeated combination further down never sends its
            // event.
            return;
        }
    }
}

}  // namespace varnel
