// SPDX-License-Identifier: MIT
// The HUD reader on Windows, for now: the game-window search is real; capture and recognition are
// not built yet (they need Windows.Graphics.Capture and Windows.Media.Ocr), so a reading reports
// "capture-error: not available on this build" at once.

#include "hud_platform.hpp"

#include "capture/win_game_windows.hpp"

namespace varnel {

namespace {

class UnavailableCaptureLayer : public CaptureLayer {
public:
    Result<std::unique_ptr<CaptureSession>> start(NativeWindowId /*window*/, CaptureSink& /*sink*/) override
    {
        return make_error("not available on this build");
    }
};

}  // namespace

std::unique_ptr<GameWindowSource> make_game_window_source() { return std::make_unique<WinGameWindows>(); }
std::unique_ptr<CaptureLayer> make_capture_layer() { return std::make_unique<UnavailableCaptureLayer>(); }
std::unique_ptr<OcrEngine> create_ocr_engine() { return nullptr; }

Result<HudFrame> load_png_frame(const std::string& path)
{
    return make_error(path + ": PNG files are not read on this build");
}

}  // namespace varnel
