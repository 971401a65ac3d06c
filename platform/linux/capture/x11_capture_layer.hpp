// SPDX-License-Identifier: MIT
#pragma once
// Window capture on X11. A session redirects the window off-screen with Composite, so a covered
// window still keeps its own pixels, and names the window's backing pixmap. Frames are that pixmap:
// pixels are read on demand, only the region asked for, through shared memory. The session thread
// sleeps on the X connection and wakes only when the window is mapped, resized or destroyed, so an
// idle session costs nothing.

#include "ports/game_capture.hpp"

namespace varnel {

class X11CaptureLayer final : public CaptureLayer {
public:
    Result<std::unique_ptr<CaptureSession>> start(NativeWindowId window, CaptureSink& sink) override;
};

}  // namespace varnel
