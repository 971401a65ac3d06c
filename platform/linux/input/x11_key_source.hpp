// SPDX-License-Identifier: MIT
#pragma once
// The numpad listener on X11: XInput2 raw key events on the root window, on a connection and a
// thread ("varnel-kbhook") of its own. Raw events reach every client that asks for them, so no key
// is grabbed or held back; they carry no modifier state and no auto-repeat, so NumLock is followed
// through Xkb state events and repeats are rebuilt from the server's repeat controls.

#include <atomic>
#include <memory>
#include <thread>

#include "input/x11_keys.hpp"
#include "ports/key_source.hpp"
#include "x11/x11_connection.hpp"
#include "x11/x11_wait.hpp"

namespace varnel {

class X11KeySource : public KeySource {
public:
    X11KeySource() = default;
    ~X11KeySource() override;  // stops and joins the thread
    X11KeySource(const X11KeySource&) = delete;
    X11KeySource& operator=(const X11KeySource&) = delete;

    Result<void> start(KeyDown on_key_down) override;

private:
    struct Listener;
    std::shared_ptr<Listener> listener_;
    std::thread thread_;
};

}  // namespace varnel
