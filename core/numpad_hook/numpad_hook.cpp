// SPDX-License-Identifier: MIT
#include "numpad_hook/numpad_hook.hpp"

namespace varnel {

namespace {

// Turns a key-down into at most one page event through a fixed table, then wakes the reader if the
// table entry asks for it. The table is a pure function; the hook adds the two set-once targets
// and skips whichever is not set.
constexpr NumpadAction digit(int n) { return {"numpad-digit", n, true}; }
constexpr NumpadAction walk(int step) { return {"numpad-walk", step, true}; }

}  // namespace

std::optional<NumpadAction> numpad_action(Key key)
{
    switch (key) {
    case Key::kp_enter: return NumpadAction{"numpad-enter", std::nullopt, true};
    case Key::kp_0: return digit(0);
    case Key::kp_1: return digit(1);
    case Key::kp_2: return digit(2);
    case Key::kp_3: return digit(3);
    case Key::kp_4: return digit(4);
    case Key::kp_5: return digit(5);
    case Key::kp_6: return digit(6);
    case Key::kp_7: return digit(7);
    case Key::kp_8: return digit(8);
    case Key::kp_9: return digit(9);
    case Key::kp_multiply: return walk(100);
    case Key::kp_add: return walk(25);
    case Key::kp_subtract: return walk(-25);
    case Key::kp_divide: return walk(-100);
    // Clearing the entry needs no new reading.
    case Key::kp_decimal: return NumpadAction{"numpad-clear", std::nullopt, false};
    // Named one by one without a default, so that compiler warnings can point out a newly added
    // key. The main Enter key sends nothing, unlike the keypad's.
    case Key::kp_separator:
    case Key::enter:
    case Key::other:
    case Key::unknown: break;
    }
    return std::nullopt;
}

void NumpadHook::on_key_down(Key key) const
{
    const auto action = numpad_action(key);
    if (!action) {
        return;
    }
    if (const AppHandle* app = app_.get()) {
        (void)app->emit(action->event, action->number ? Json(*action->number) : Json(nullptr));
    }
    if (action->wakes_red_mil) {
        // The first test covers a channel never set, the second one set to an empty pointer.
        if (const auto* requests = requests_.get(); requests && *requests) {
            (void)(*requests)->notify();
        }
    }
}

}  // namespace varnel
