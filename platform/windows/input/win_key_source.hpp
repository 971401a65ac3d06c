// SPDX-License-Identifier: MIT
#pragma once
// The numpad listener on Windows: a low-level keyboard hook (WH_KEYBOARD_LL) on the input hook
// thread ("varnel-kbhook"), whose message loop lets Windows call the hook. The hook only looks:
// every key is passed on with CallNextHookEx, and auto-repeat arrives as Windows delivers it.

#include <memory>

#include "input/win_hook_thread.hpp"
#include "ports/key_source.hpp"

namespace varnel {

class WinKeySource : public KeySource {
public:
    WinKeySource() = default;
    ~WinKeySource() override;  // removes the hook; the thread ends with its last user
    WinKeySource(const WinKeySource&) = delete;
    WinKeySource& operator=(const WinKeySource&) = delete;

    // One listener per process: Windows gives the hook procedure no context pointer. Fails when
    // the hook cannot be installed or another listener runs.
    Result<void> start(KeyDown on_key_down) override;

private:
    std::shared_ptr<win::HookThread> thread_;
    void* hook_ = nullptr;  // HHOOK; hook thread only
    int kept_ = 0;          // the hook thread keeps it installed
    KeyDown on_key_down_;
};

}  // namespace varnel
