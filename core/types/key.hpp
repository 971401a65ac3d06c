// SPDX-License-Identifier: MIT
#pragma once
// The keys the numpad listener tells apart, as they report themselves at the moment of the press.
// With NumLock off the keypad's digit and decimal keys report navigation keys, which backends
// give as `other`. Each backend maps its native codes to these in one table.

#include <cstdint>

namespace varnel {

enum class Key : std::uint8_t {
    unknown,
    other,
    enter,     // the main Enter key
    kp_enter,  // the keypad's Enter
    kp_0,
    kp_1,
    kp_2,
    kp_3,
    kp_4,
    kp_5,
    kp_6,
    kp_7,
    kp_8,
    kp_9,
    kp_multiply,
    kp_add,
    kp_separator,
    kp_subtract,
    kp_decimal,
    kp_divide,
};

}  // namespace varnel
