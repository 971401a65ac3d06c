// SPDX-License-Identifier: MIT
#pragma once
// The five global shortcuts and what each press tells the pages. The shell does not act on them
// itself; the web application decides.

#include <array>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"
#include "types/shortcut.hpp"

namespace varnel {

struct ShortcutEntry {
    Shortcut shortcut;
    std::string_view event;  // sent with a null payload on each press
};

inline constexpr std::array<ShortcutEntry, 5> kShortcutTable{{
    {{{.control = true, .shift = false}, ShortcutKey::key_q}, "toggle-visibility"},
    {{{.control = true, .shift = false}, ShortcutKey::tab}, "toggle-click-through"},
    {{{.control = true, .shift = true}, ShortcutKey::key_n}, "toggle-listener"},
    {{{.control = true, .shift = false}, ShortcutKey::key_f}, "toggle-feed-lock"},
    {{{.control = true, .shift = false}, ShortcutKey::key_b}, "toggle-at-aim"},
}};

// The combinations of `table`, in table order, as the registration wants them.
std::vector<Shortcut> shortcuts_of(std::span<const ShortcutEntry> table);

// One press: the event of the first entry equal to `shortcut`; nothing for a release or a
// combination not in the table. The emit's outcome is ignored.
void handle_shortcut(const AppHandle& app, std::span<const ShortcutEntry> table, const Shortcut& shortcut,
                     ShortcutState state);

}  // namespace varnel
