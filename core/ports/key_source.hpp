// SPDX-License-Identifier: MIT
#pragma once
// A system-wide, passive keyboard listener. It only watches: every key still reaches the focused
// program unchanged.

#include <functional>

#include "types/key.hpp"
#include "util/result.hpp"

namespace varnel {

class KeySource {
public:
    // Called on the listener's own thread, once per key-down (auto-repeats included), in key
    // order. Must not wait: while it runs the next key waits.
    using KeyDown = std::function<void(Key)>;

    virtual ~KeySource() = default;

    // Starts the listener thread. Fails when the keyboard cannot be watched; then nothing runs.
    virtual Result<void> start(KeyDown on_key_down) = 0;
};

}  // namespace varnel
