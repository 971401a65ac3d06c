// SPDX-License-Identifier: MIT
#pragma once
// Tells the AT-aim page about the right mouse button: while the page has switched the watcher on
// ("at-set-enabled"), every press and release becomes an "at-rmb" event.

#include <atomic>
#include <optional>
#include <string_view>

#include "ports/pointer_source.hpp"
#include "shell/app_handle.hpp"

namespace varnel {

struct AtAim {
    std::atomic<bool> enabled{false};  // written by the "at-set-enabled" handler
    std::atomic<bool> started{false};  // swapped once by the setup step: at most one watcher
};

// The "at-set-enabled" rule: on when the payload's JSON text holds "true" anywhere, off otherwise.
bool at_set_enabled_value(std::string_view payload_json);

// What the pages have been told. Equal values are never sent twice in a row, and switching off
// while the button is held sends one final false so no page is left believing it is held.
class RightButtonReport {
public:
    // The value to emit, if any, given the switch and the button as they are now.
    std::optional<bool> update(bool enabled, bool button_down);

private:
    bool reported_ = false;
};

// The watcher thread's body: waits for the button or a wake-up, then reports. Returns only when
// the source stops for good.
void run_at_aim_watcher(const AppHandle& app, const AtAim& at_aim, PointerSource& source);

}  // namespace varnel
