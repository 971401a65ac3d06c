// SPDX-License-Identifier: MIT
#pragma once
// The numpad listener on Windows: a low-level keyboard hook (WH_KEYBOARD_LL) on a thread of its
// own ("varnel-kbhook") whose message loop lets Windows call the hook. The hook only looks: every
// key is passed on with CallNextHookEx, and auto-repeat arrives as Windows delivers it.

#include <thread>

#include "ports/key_source.hpp"

namespace varnel {

class WinKeySource : public KeySource {
public:
    WinKeySource() = default;
    ~WinKeySource() override;  // ends the message loop and joins the thread
    WinKeySource(const WinKeySource&) = delete;
    WinKeySource& operator=(const WinKeySource&) = delete;

    // One listener per process: Windows gives the hook procedure no context pointer. Fails when
    // the hook cannot be installed or another listener runs.
    Result<void> start(KeyDown on_key_down) override;

private:
    std::thread thread_;
    unsigned long thread_id_ = 0;
};

}  // namespace varnel
