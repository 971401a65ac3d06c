// SPDX-License-Identifier: MIT
#pragma once
// Virtual-key codes of the low-level keyboard hook to the keys the numpad listener tells apart.
// Windows already folds NumLock in: with it off, the keypad's digit and decimal keys report
// navigation codes (VK_HOME, VK_DELETE …), which are `other` here like any unlisted key.

#include <cstdint>

#include "types/key.hpp"

namespace varnel::win {

// `extended` is LLKHF_EXTENDED of the key's record: it tells the keypad's Enter from the main one.
Key key_from_vk(std::uint32_t vk, bool extended);

}  // namespace varnel::win
