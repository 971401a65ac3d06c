// SPDX-License-Identifier: MIT
#pragma once
// Game window capture: finds the game's window, keeps one capture session of it, keeps the latest
// frame and cuts the HUD region out of it on request. One instance per process.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ports/game_capture.hpp"
#include "types/hud_frame.hpp"
#include "util/result.hpp"

namespace varnel {

enum class CaptureStatus {
    unknown,
    running,    // a session is stored and alive, or has just been started
    no_window,  // no visible window of a game process
};

class HudCapture final : public CaptureSink {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    HudCapture(GameWindowSource& windows, CaptureLayer& layer, Clock now = std::chrono::steady_clock::now);
    ~HudCapture() override;
    HudCapture(const HudCapture&) = delete;
    HudCapture& operator=(const HudCapture&) = delete;

    // Makes sure a session of the game window runs, starting one if none is stored or the stored
    // one has ended with its window. Blocks while a session starts. Concurrent calls start at most
    // one session. Errors: "start capture failed: {layer's text}".
    Result<CaptureStatus> ensure_capture();
    // Ensures a session, then copies the HUD region of the latest frame. Nothing when no frame has
    // arrived yet or the region is empty; an error when the frame's pixels cannot be read.
    Result<std::optional<HudFrame>> crop_hud();
    // Ends the stored session, if any, and empties the frame slot.
    void stop_capture();

    // The first visible top-level window whose owner's image is a game image.
    std::optional<NativeWindowId> find_game_window();

    // CaptureSink: run by the capture layer.
    void on_frame(std::shared_ptr<const CapturedFrame> frame) override;
    void on_closed() override;

private:
    struct CachedWindow {
        NativeWindowId window = 0;
        std::chrono::steady_clock::time_point found_at;
    };

    GameWindowSource& windows_;
    CaptureLayer& layer_;
    Clock now_;

    // Declared first so that it outlives the session, whose thread may still deliver frames.
    std::mutex frame_mutex_;
    std::shared_ptr<const CapturedFrame> frame_;

    std::mutex cache_mutex_;
    std::optional<CachedWindow> cache_;

    // Held across the search and the start, so two callers never both start a session.
    std::mutex session_mutex_;
    std::unique_ptr<CaptureSession> session_;
};

}  // namespace varnel
