// SPDX-License-Identifier: MIT
#pragma once
// The HUD reader's platform parts: the window list, the capture layer and the OCR engine.

#include <memory>

#include <string>

#include "ports/game_capture.hpp"
#include "ports/ocr_engine.hpp"
#include "types/hud_frame.hpp"
#include "util/result.hpp"

namespace varnel {

// Each opens its own window-system connection on first use; without one, the window list is
// empty and starting a capture fails.
std::unique_ptr<GameWindowSource> make_game_window_source();
std::unique_ptr<CaptureLayer> make_capture_layer();

// The OCR engine in the first language that can be loaded: Portuguese, then English, then the
// user's locale languages. Null when none can. Slow (loads models): call on a blocking thread.
std::unique_ptr<OcrEngine> create_ocr_engine();

// Reads a PNG file (a screenshot or a saved crop) into a frame; errors name the file.
Result<HudFrame> load_png_frame(const std::string& path);

}  // namespace varnel
