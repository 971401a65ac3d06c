// SPDX-License-Identifier: MIT
#pragma once
// Auto-repeat as the keyboard would produce it: after `delay` the last key pressed repeats every
// `interval` until it is released. Backends whose passive key feed carries no repeats (X11 raw
// events) rebuild them with this, so a held keypad key is counted like the focused program sees
// it. Pure state, driven by the caller's clock.

#include <chrono>
#include <cstdint>
#include <optional>

namespace varnel {

struct KeyRepeatSettings {
    bool enabled = true;
    std::chrono::milliseconds delay{660};
    std::chrono::milliseconds interval{40};
};

class KeyRepeat {
public:
    using Clock = std::chrono::steady_clock;
    using Settings = KeyRepeatSettings;

    explicit KeyRepeat(Settings settings = {}) : settings_(settings) {}
    void set_settings(Settings settings) { settings_ = settings; }

    // A key went down. Only the newest key repeats, as on a real keyboard; `repeats` is false for
    // keys that never repeat (modifiers, or keys the user switched off).
    void press(std::uint32_t code, bool repeats, Clock::time_point now);
    // A key went up; the repeat stops if it was the repeating key.
    void release(std::uint32_t code);

    // When the next repeat falls due, if one is pending.
    std::optional<Clock::time_point> next_due() const;
    // The key that repeated, once per interval that has passed by `now`; nullopt when none is due.
    std::optional<std::uint32_t> take_due(Clock::time_point now);

private:
    Settings settings_;
    std::optional<std::uint32_t> key_;
    Clock::time_point due_{};
};

}  // namespace varnel
