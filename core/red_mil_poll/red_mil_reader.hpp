// SPDX-License-Identifier: MIT
#pragma once
// One complete red-mil reading (capture, crop, recognition under a time limit) and the request
// task that takes one reading per batch of keypad notifications.
//
// Reading statuses besides those of recognise_hud, each with value null and words empty:
//   "no-hll-window"     no game window, or the capture did not start
//   "capture-error: {}" the frame could not be read
//   "no-frame"          no frame even after one short wait, or no HUD region in it
//   "ocr-timeout"       recognition overran its limit (the worker is left to finish)
//   "ocr-task-panic"    the recognition worker ended abnormally
//   "auto-off"          read_red_mil_now while automatic reading is off

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "async/notify_channel.hpp"
#include "hud_capture/hud_capture.hpp"
#include "hud_recog/hud_recogniser.hpp"
#include "shell/app_handle.hpp"

namespace varnel {

enum class RedMilState {
    unknown,
    off,        // automatic reading switched off and the capture stopped
    no_window,  // no capture available
    ready,      // a session runs after switching on, or a recognition attempt has just ended
};

std::string_view red_mil_state_name(RedMilState state);

struct RedMilTimings {
    // How long a reading waits once for the first frame of a session it has just started.
    std::chrono::steady_clock::duration frame_wait = std::chrono::milliseconds(120);
    // How long recognition may take before the reading gives up on it.
    std::chrono::steady_clock::duration recognition_limit = std::chrono::seconds(2);
};

class RedMilReader {
public:
    // Blocking recognition of a HUD crop; runs on the blocking pool.
    using Recognise = std::function<RedMilReading(const HudFrame& crop)>;

    RedMilReader(AppHandle app, HudCapture& capture, Recognise recognise, RedMilTimings timings = {});

    // Emits "red-mil-state" with the state's name.
    void emit_state(RedMilState state) const;

    // Never fails; every failure is a status. Must run on a strand: it waits on a timer there.
    asio::awaitable<RedMilReading> read_once() const;

    // Waits for a notification, drains the backlog, takes one reading and emits it as "red-mil";
    // repeats until the channel is closed and empty. The auto flag is not consulted: a keypad
    // press reads (and starts a capture session) also while automatic reading is off.
    asio::awaitable<void> serve_requests(std::shared_ptr<NotifyChannel> requests) const;

    HudCapture& capture() const { return capture_; }

private:
    AppHandle app_;
    HudCapture& capture_;
    Recognise recognise_;
    RedMilTimings timings_;
};

}  // namespace varnel
