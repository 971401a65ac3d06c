// SPDX-License-Identifier: MIT
#include "input/win_keys.hpp"

#include <windows.h>

namespace varnel::win {

// Maps one hook record's code and flag to a Key without keeping any state between calls.
Key key_from_vk(std::uint32_t vk, bool extended)
{
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        // Relies on kp_0 to kp_9 being consecutive in Key: VK_NUMPAD7 lies 7 past VK_NUMPAD0 and
        // so gives kp_0 + 7.
        return static_cast<Key>(static_cast<unsigned>(Key::kp_0) + (vk - VK_NUMPAD0));
    }
    switch (vk) {
    case VK_RETURN: return extended ? Key::kp_enter : Key::enter;
    case VK_MULTIPLY: return Key::kp_multiply;
    case VK_ADD: return Key::kp_add;
    case VK_SEPARATOR: return Key::kp_separator;
    case VK_SUBTRACT: return Key::kp_subtract;
    case VK_DECIMAL: return Key::kp_decimal;
    case VK_DIVIDE: return Key::kp_divide;
    default: return Key::other;
    }
}

}  // namespace varnel::win
