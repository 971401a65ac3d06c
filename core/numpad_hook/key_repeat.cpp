// SPDX-License-Identifier: MIT
#include "numpad_hook/key_repeat.hpp"

namespace varnel {

void KeyRepeat::press(std::uint32_t code, bool repeats, Clock::time_point now)
{
    if (!settings_.enabled || !repeats) {
        // Pressing Shift while a letter repeats leaves the letter repeating: only a repeating key
        // takes the repeat over.
        return;
    }
    key_ = code;
    due_ = now + settings_.delay;
}

void KeyRepeat::release(std::uint32_t code)
{
    if (key_ == code) {
        key_.reset();
    }
}

std::optional<KeyRepeat::Clock::time_point> KeyRepeat::next_due() const
{
    if (!key_) {
        return std::nullopt;
    }
    return due_;
}

std::optional<std::uint32_t> KeyRepeat::take_due(Clock::time_point now)
{
    if (!key_ || now < due_) {
        return std::nullopt;
    }
    due_ += settings_.interval;
    return key_;
}

}  // namespace varnel
