// SPDX-License-Identifier: MIT
#pragma once
// Global shortcuts on Windows: RegisterHotKey (with MOD_NOREPEAT, so holding a combination gives one
// press) on a thread of its own ("varnel-hotkeys") whose message loop receives WM_HOTKEY.
// Windows reports presses only; a release is never reported, which the shell does not need.

#include <thread>

#include "ports/global_shortcuts.hpp"

namespace varnel {

class WinGlobalShortcuts : public GlobalShortcuts {
public:
    WinGlobalShortcuts() = default;
    ~WinGlobalShortcuts() override;  // ends the loop, which releases every combination
    WinGlobalShortcuts(const WinGlobalShortcuts&) = delete;
    WinGlobalShortcuts& operator=(const WinGlobalShortcuts&) = delete;

    Result<void> register_all(std::span<const Shortcut> shortcuts, Handler handler) override;

private:
    std::thread thread_;
    unsigned long thread_id_ = 0;
};

}  // namespace varnel
