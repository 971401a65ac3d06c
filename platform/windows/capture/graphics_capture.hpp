// SPDX-License-Identifier: MIT
#pragma once
// Window capture with Windows.Graphics.Capture (Windows 10 1903 and later): the compositor hands
// us the game window's frames (DirectX games too, windowed or borderless) in a free-threaded pool
// of two frames. A session keeps only the latest frame and copies the HUD crop of it to a CPU
// texture when a reading asks; no cursor, and no yellow border where the system lets us drop it.
// It lasts while the window lives and ends by itself when the window goes (the item's Closed
// event). When the graphics device is lost the session makes a new device and recreates its pool
// once; a second loss ends the session with an error for the reading.
//
// The Windows Runtime objects come from a CaptureApi, so that tests can drive the layer with
// fakes; real_capture_api() makes the real ones.

#include <memory>
#include <optional>

#include "capture/graphics_capture_abi.hpp"
#include "ports/game_capture.hpp"

namespace varnel {

// A Direct3D 11 device as Windows.Graphics.Capture takes it, and the copy of a frame's pixels.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual wgc::IDirect3DDevice* device() const = 0;
    // Copies `rect` of a frame's surface into a tightly packed BGRA frame (alpha 255). Called with
    // the session's lock held, one at a time. Errors carry the HRESULT; device_lost() tells a lost
    // device apart.
    virtual Result<HudFrame> copy(wgc::IDirect3DSurface* surface, const PixelRect& rect) = 0;
    // Whether the device has been removed or reset since it was made.
    virtual bool device_lost() const = 0;
};

// Makes the Windows Runtime objects of a session.
class CaptureApi {
public:
    virtual ~CaptureApi() = default;
    virtual Result<std::unique_ptr<CaptureDevice>> make_device() = 0;
    virtual Result<wgc::Ref<wgc::IGraphicsCaptureItem>> item_for_window(NativeWindowId window) = 0;
    // A free-threaded pool of `buffers` BGRA frames of `size`.
    virtual Result<wgc::Ref<wgc::IDirect3D11CaptureFramePool>> make_frame_pool(wgc::IDirect3DDevice* device,
                                                                               wgc::SizeInt32 size,
                                                                               int buffers) = 0;
    // Where the window's client area lies in a captured image of `content` size (the image is the
    // whole window, frame and title bar included). Nothing when the window has gone or shows none.
    virtual std::optional<PixelRect> client_area(NativeWindowId window, wgc::SizeInt32 content) = 0;
};

class GraphicsCaptureLayer final : public CaptureLayer {
public:
    explicit GraphicsCaptureLayer(std::shared_ptr<CaptureApi> api) : api_(std::move(api)) {}
    Result<std::unique_ptr<CaptureSession>> start(NativeWindowId window, CaptureSink& sink) override;

private:
    std::shared_ptr<CaptureApi> api_;
};

// The system's own objects. Nothing when this Windows has no Windows.Graphics.Capture (before
// Windows 10 1903, Wine) or says it is not supported here.
std::shared_ptr<CaptureApi> real_capture_api();

}  // namespace varnel
