// SPDX-License-Identifier: MIT
#pragma once
// Key combinations reserved system-wide: while the shell holds one, the focused program no longer
// receives it.

#include <functional>
#include <span>

#include "types/shortcut.hpp"
#include "util/result.hpp"

namespace varnel {

class GlobalShortcuts {
public:
    // Called on the facility's own thread: once when a combination is pressed (holding it down
    // does not repeat) and once when it is released.
    using Handler = std::function<void(const Shortcut&, ShortcutState)>;

    virtual ~GlobalShortcuts() = default;

    // Reserves each combination in order and from then on reports them to `handler`. Stops at the
    // first one that cannot be had (another program holds it); the error names it. Combinations
    // reserved before it stay reserved. Called once.
    virtual Result<void> register_all(std::span<const Shortcut> shortcuts, Handler handler) = 0;
};

}  // namespace varnel
