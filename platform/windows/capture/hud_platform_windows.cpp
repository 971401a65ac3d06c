// SPDX-License-Identifier: MIT
// The HUD reader's platform parts on Windows: the game-window search (EnumWindows), window capture
// and PNG files (WIC). Recognition is the Tesseract adapter of platform/common/ocr, shared with
// Linux, which also defines create_ocr_engine().

#include "hud_platform.hpp"

#include <mutex>
#include <string>

#include "capture/graphics_capture.hpp"
#include "capture/print_window_capture.hpp"
#include "capture/win_game_windows.hpp"
#include "util/log.hpp"

namespace varnel {

namespace {

// Windows.Graphics.Capture first; PrintWindow for a window it cannot capture. Each layer logs once
// which path produced frames; readings never say.
class PreferredCaptureLayer final : public CaptureLayer {
public:
    explicit PreferredCaptureLayer(std::shared_ptr<CaptureApi> api) : preferred_(std::move(api)) {}

    Result<std::unique_ptr<CaptureSession>> start(NativeWindowId window, CaptureSink& sink) override
    {
        auto session = preferred_.start(window, sink);
        if (session) {
            return session;
        }
        static std::once_flag told;
        std::call_once(told, [&session] {
            log_error("capture: Windows.Graphics.Capture failed (" + session.error() + "); using PrintWindow");
        });
        return fallback_.start(window, sink);
    }

private:
    GraphicsCaptureLayer preferred_;
    PrintWindowCaptureLayer fallback_;
};

}  // namespace

std::unique_ptr<GameWindowSource> make_game_window_source() { return std::make_unique<WinGameWindows>(); }

std::unique_ptr<CaptureLayer> make_capture_layer()
{
    if (auto api = real_capture_api()) {
        return std::make_unique<PreferredCaptureLayer>(std::move(api));
    }
    return std::make_unique<PrintWindowCaptureLayer>();
}

}  // namespace varnel
