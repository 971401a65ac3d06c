// SPDX-License-Identifier: MIT
// The HUD reader's platform parts on Windows: the game-window search (EnumWindows), window capture
// and PNG files (WIC). Recognition is the Tesseract adapter of platform/common/ocr, shared with
// Linux, which also defines create_ocr_engine().

#include "hud_platform.hpp"

#include "capture/print_window_capture.hpp"
#include "capture/win_game_windows.hpp"

namespace varnel {

std::unique_ptr<GameWindowSource> make_game_window_source() { return std::make_unique<WinGameWindows>(); }
std::unique_ptr<CaptureLayer> make_capture_layer() { return std::make_unique<PrintWindowCaptureLayer>(); }

}  // namespace varnel
