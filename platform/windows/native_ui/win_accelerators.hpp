// SPDX-License-Identifier: MIT
#pragma once
// Menu accelerators on Windows: the core's normalised form ("Ctrl+Shift+O", "F5", "Alt+Enter") as
// an accelerator-table entry, and as the text a menu item shows after a tab.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnel::win {

// The virtual key and FCONTROL/FSHIFT/FALT flags (FVIRTKEY set) of `accelerator`; nullopt for an
// empty text, a key Windows has no virtual key for, or the Super modifier, which accelerator
// tables cannot express (such items show their accelerator and have none).
std::optional<ACCEL> accelerator_entry(std::string_view accelerator, WORD command);

// How a menu item shows `accelerator` after its text, in the words Windows menus use: "Ctrl+Shift+O",
// "Win+K", "Ctrl+PgUp", "Ctrl++".
std::wstring accelerator_label(std::string_view accelerator);

}  // namespace varnel::win
