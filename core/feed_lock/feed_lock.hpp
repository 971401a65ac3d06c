// SPDX-License-Identifier: MIT
#pragma once
// How the kill-feed overlay treats the mouse. Locked: the whole window lets clicks through.
// Unlocked: it still does, except for a strip 32 logical pixels high along its top edge, which
// takes the mouse while the cursor is over it, so the page can be grabbed and moved there.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include <asio/awaitable.hpp>

#include "bridge/command_table.hpp"
#include "ports/window_system.hpp"
#include "shell/app_handle.hpp"

namespace varnel {

inline constexpr auto kHoverPeriod = std::chrono::milliseconds(16);
// Once cursor and window have stood still for kRestCycles cycles, the hover task looks only every
// kRestPeriod until something moves again. Each look costs a trip to the UI thread and several
// display round trips; at 16 ms that alone is several % of a core while nobody touches the mouse.
inline constexpr auto kRestPeriod = std::chrono::milliseconds(250);
inline constexpr int kRestCycles = 30;
inline constexpr double kStripHeightLogical = 32.0;

// In physical pixels: the left and top edges belong to the strip, the right edge and the line
// 32 x scale below the top do not.
bool cursor_over_strip(CursorPosition cursor, PhysicalPosition window, std::uint32_t width, double scale);

class FeedLock : public std::enable_shared_from_this<FeedLock> {
public:
    // Starts locked, without touching the window: until the first set_locked() it keeps the mouse
    // behaviour it was created with.
    static std::shared_ptr<FeedLock> create(AppHandle app);

    bool locked() const;
    // Stores the flag, stops any hover task, applies it to the "feed" window and sends
    // "feed-lock-changed". Locking fails, with the window layer's text and no event, when the
    // window cannot be made click-through.
    asio::awaitable<CommandResult> set_locked(bool locked);

private:
    explicit FeedLock(AppHandle app) : app_(std::move(app)) {}

    asio::awaitable<void> hover(std::uint64_t generation);
    bool is_current(std::uint64_t generation) const;

    AppHandle app_;
    mutable std::mutex mutex_;  // held for a field read or write only, never across a wait
    bool locked_ = true;
    // Every set_locked() takes the next number; a hover task runs only while its number is the
    // latest, so at most one runs however calls overlap, and none after a lock.
    std::uint64_t generation_ = 0;
};

}  // namespace varnel
