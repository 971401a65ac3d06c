// SPDX-License-Identifier: MIT
#pragma once
// Window capture with PrintWindow(PW_CLIENTONLY | PW_RENDERFULLCONTENT): the window's client area
// as the window system composes it, covered or not. It works everywhere (Windows 8.1 and later,
// Wine), but renders the whole window for each copy, so it is the fallback where
// Windows.Graphics.Capture is not available.
//
// Wine's PrintWindow only sends the window WM_PRINT with a device context of ours, which another
// process cannot draw on (the copy stays black); there the layer copies from the window's own
// device context instead, which Wine serves from the composed screen.
//
// A session delivers one frame per client size; the frame renders its pixels when a crop is
// copied, so a reading always sees the window as it is then. The session's thread only watches
// the window (four times a second) for a new size or its end.

#include <chrono>

#include "ports/game_capture.hpp"

namespace varnel {

// How a frame's pixels are read.
enum class WindowCopy {
    print_window,  // PrintWindow(PW_CLIENTONLY | PW_RENDERFULLCONTENT)
    window_dc,     // BitBlt from GetDC(window): what the screen shows of it
};

// print_window, or window_dc under Wine.
WindowCopy default_window_copy();

class PrintWindowCaptureLayer final : public CaptureLayer {
public:
    // `watch_interval`: how often a session looks at its window.
    explicit PrintWindowCaptureLayer(WindowCopy method = default_window_copy(),
                                     std::chrono::milliseconds watch_interval = std::chrono::milliseconds{250})
        : method_(method), watch_interval_(watch_interval)
    {
    }
    Result<std::unique_ptr<CaptureSession>> start(NativeWindowId window, CaptureSink& sink) override;

private:
    WindowCopy method_;
    std::chrono::milliseconds watch_interval_;
};

// Renders the client area of `window` and copies `rect` out of it (BGRA, opaque). Fails when the
// window has gone or no longer holds `rect`.
Result<HudFrame> window_crop(NativeWindowId window, const PixelRect& rect, WindowCopy method);

}  // namespace varnel
