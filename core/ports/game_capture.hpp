// SPDX-License-Identifier: MIT
#pragma once
// What the HUD reader needs from the window system: the top-level windows and who owns them, and
// a capture layer that keeps one window's image available while the window lives.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "types/hud_frame.hpp"
#include "util/result.hpp"

namespace varnel {

// A native top-level window (an X11 window id, an HWND).
using NativeWindowId = std::uint64_t;

// Lists candidate windows for the game search. Calls come one at a time from the HUD capture.
class GameWindowSource {
public:
    virtual ~GameWindowSource() = default;
    // The top-level windows in the window system's own order (the window manager's client list
    // when there is one). Empty when the list cannot be read.
    virtual std::vector<NativeWindowId> top_level_windows() = 0;
    // Whether the window is currently shown; false for a window that no longer exists.
    virtual bool is_visible(NativeWindowId window) = 0;
    // The owner process's image paths, each either a Windows path or a bare file name (a process
    // may have several: its executable and the argv[0] a compatibility layer gives it). Empty when
    // the owner cannot be found.
    virtual std::vector<std::string> owner_image_paths(NativeWindowId window) = 0;
};

// The part of a window image to copy out of a delivered frame; inside the frame's bounds.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One frame delivered by a capture session: the window image's size and access to its pixels.
// A layer may read the pixels lazily, at copy time; then a copy can fail.
class CapturedFrame {
public:
    virtual ~CapturedFrame() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Copies `rect` into a tightly packed frame (alpha 255 where the source has none). Any thread.
    virtual Result<HudFrame> copy(const PixelRect& rect) const = 0;
};

// Receives what a running session reports, on a thread of the capture layer.
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // A new frame; it replaces any earlier one.
    virtual void on_frame(std::shared_ptr<const CapturedFrame> frame) = 0;
    // The window went away. Runs once, after which the session has ended by itself.
    virtual void on_closed() = 0;
};

// A running capture. Destroying it stops frame delivery and waits until its thread has ended.
class CaptureSession {
public:
    virtual ~CaptureSession() = default;
    // True once the captured window has gone and the session has ended by itself.
    virtual bool ended() const = 0;
};

class CaptureLayer {
public:
    virtual ~CaptureLayer() = default;
    // Starts capturing `window`, reporting to `sink` (which outlives the session). Returns once the
    // session has started, or a readable error. The first frame follows later, on the layer's thread.
    virtual Result<std::unique_ptr<CaptureSession>> start(NativeWindowId window, CaptureSink& sink) = 0;
};

}  // namespace varnel
