// SPDX-License-Identifier: MIT
#pragma once
// The top-level windows of the desktop (EnumWindows) and the image path of each one's process.

#include "ports/game_capture.hpp"

namespace varnel {

class WinGameWindows final : public GameWindowSource {
public:
    std::vector<NativeWindowId> top_level_windows() override;
    bool is_visible(NativeWindowId window) override;
    // One Windows path (QueryFullProcessImageNameW), or nothing when the process cannot be opened
    // or its path does not fit in MAX_PATH units.
    std::vector<std::string> owner_image_paths(NativeWindowId window) override;
};

}  // namespace varnel
