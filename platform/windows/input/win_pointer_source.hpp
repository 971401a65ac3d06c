// SPDX-License-Identifier: MIT
#pragma once
// The physical right button and the cursor on Windows: a low-level mouse hook (WH_MOUSE_LL) on
// the input hook thread ("varnel-kbhook", shared with the keyboard hook). The hook is called as
// the mouse reports a button, before the user's primary-button swap is applied, so its
// WM_RBUTTONDOWN is the physical right button whatever that setting says. The hook only looks:
// every event is passed on with CallNextHookEx.
//
// Moves are coalesced: the hook keeps only the newest position and wakes a waiter at most once
// for any number of moves since it last looked, so a 1000 Hz mouse costs the reader nothing more
// than a slow one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "input/win_hook_thread.hpp"
#include "ports/pointer_source.hpp"

namespace varnel {

// In physical pixels of the virtual desktop, as the hook reports them (per-monitor aware).
struct PointerMove {
    std::uint64_t sequence = 0;  // counts moves since the source started; 0: none seen yet
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class WinPointerSource : public PointerSource {
public:
    // Throws std::runtime_error when the hook cannot be installed or another pointer source runs
    // in this process (the hook procedure gets no context pointer).
    WinPointerSource();
    ~WinPointerSource() override;  // removes the hook; no wait may be under way
    WinPointerSource(const WinPointerSource&) = delete;
    WinPointerSource& operator=(const WinPointerSource&) = delete;

    // Every press and release comes out, in order, even when several happen between two calls
    // (up to kMaxQueuedChanges; past that the oldest press-release pairs are dropped).
    std::optional<bool> wait_right_button() override;
    void wake() override;

    // The newest position once its sequence is past `seen`, or nullopt when `limit` passes first.
    std::optional<PointerMove> wait_move(std::uint64_t seen, std::chrono::milliseconds limit);
    // The newest position the hook has seen (sequence 0 before the first move).
    PointerMove last_move() const;

    static constexpr std::size_t kMaxQueuedChanges = 64;

    // Called by the hook procedure on the hook thread.
    void on_right_button(bool down);
    void on_move(std::int32_t x, std::int32_t y);

private:
    std::shared_ptr<win::HookThread> thread_;
    void* hook_ = nullptr;  // HHOOK; hook thread only
    int kept_ = 0;          // the hook thread keeps it installed

    mutable std::mutex mutex_;  // held by the hook for a store and a notify only
    std::condition_variable button_changed_;
    std::condition_variable moved_;
    std::deque<bool> changes_;  // alternating, each the opposite of the one before
    bool hook_down_ = false;    // the button as of the newest event the hook saw
    bool reported_ = false;     // the button as wait_right_button() last told it
    bool woken_ = false;
    PointerMove move_;
    int move_waiters_ = 0;  // the hook notifies only when someone waits
};

}  // namespace varnel
