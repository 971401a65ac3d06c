// SPDX-License-Identifier: MIT
#include "at_aim/at_aim.hpp"

namespace varnel {

bool at_set_enabled_value(std::string_view payload_json)
{
    return payload_json.find("true") != std::string_view::npos;
}

std::optional<bool> RightButtonReport::update(bool enabled, bool button_down)
{
    const bool now = enabled && button_down;
    if (now == reported_) {
        return std::nullopt;
    }
    reported_ = now;
    return now;
}

void run_at_aim_watcher(const AppHandle& app, const AtAim& at_aim, PointerSource& source)
{
    RightButtonReport report;
    while (const auto down = source.wait_right_button()) {
        // The switch needs no ordering with anything else: a change shows up at the next wake-up,
        // which the handler asks for right after storing it.
        const bool enabled = at_aim.enabled.load(std::memory_order_relaxed);
        if (const auto value = report.update(enabled, *down)) {
            (void)app.emit("at-rmb", *value);
        }
    }
}

}  // namespace varnel
