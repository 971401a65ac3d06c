// SPDX-License-Identifier: MIT
#pragma once
// Keypad presses as events for the pages: digits, walk steps, confirm and clear. Every confirming
// or numeric press also asks the red-mil reader for a fresh reading. The listener only watches;
// it never changes or swallows a key.

#include <memory>
#include <optional>
#include <string_view>

#include "async/notify_channel.hpp"
#include "shell/app_handle.hpp"
#include "types/key.hpp"
#include "util/once_cell.hpp"

namespace varnel {

struct NumpadAction {
    std::string_view event;
    std::optional<int> number;  // the payload; none means null
    bool wakes_red_mil = false;
};

// The key table: what a key-down of `key` sends, if anything.
std::optional<NumpadAction> numpad_action(Key key);

class NumpadHook {
public:
    // Set once each, before the listener starts; later attempts are refused.
    bool set_app(AppHandle app) { return app_.set(std::move(app)); }
    bool set_red_mil_requests(std::shared_ptr<NotifyChannel> channel) { return requests_.set(std::move(channel)); }

    // The listener thread, once per key-down. Emits first, then wakes the red-mil reader; never
    // waits.
    void on_key_down(Key key) const;

private:
    OnceCell<AppHandle> app_;
    OnceCell<std::shared_ptr<NotifyChannel>> requests_;
};

}  // namespace varnel
