// SPDX-License-Identifier: MIT
#pragma once
// Global shortcuts on X11: passive key grabs on the root window, on a connection and a thread of
// their own. Each combination is grabbed with and without Caps Lock and NumLock, since X matches
// the modifier state exactly. Grabs are checked requests, so a combination another client holds
// is reported at once without touching the process-wide Xlib error handler the toolkit relies on.

#include <atomic>
#include <memory>
#include <thread>

#include "ports/global_shortcuts.hpp"

namespace varnel {

class X11GlobalShortcuts : public GlobalShortcuts {
public:
    X11GlobalShortcuts() = default;
    ~X11GlobalShortcuts() override;  // stops the thread; the grabs go with the connection
    X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
    X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

    Result<void> register_all(std::span<const Shortcut> shortcuts, Handler handler) override;

private:
    struct Grabber;
    std::shared_ptr<Grabber> grabber_;
    std::thread thread_;
};

}  // namespace varnel
