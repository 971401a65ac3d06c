// SPDX-License-Identifier: MIT
#pragma once
// The physical right mouse button, whatever button mapping the user has set.

#include <optional>

namespace varnel {

class PointerSource {
public:
    virtual ~PointerSource() = default;

    // Blocks until the right button changes state or wake() is called, then returns whether it is
    // down now. Costs nothing while the button is left alone. nullopt once the source has stopped
    // for good (its connection is gone).
    virtual std::optional<bool> wait_right_button() = 0;
    // Any thread: the current or next wait_right_button() returns promptly.
    virtual void wake() = 0;
};

}  // namespace varnel
