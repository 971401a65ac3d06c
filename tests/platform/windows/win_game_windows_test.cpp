// SPDX-License-Identifier: MIT
#include "capture/win_game_windows.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "hud_capture/hud_capture.hpp"
#include "hud_platform.hpp"
#include "win_child_process.hpp"
#include "win_input_support.hpp"

namespace varnel {
namespace {

// Runs the game window search against real windows of a helper process that carries the game's
// executable name. The fixture builds a HudCapture from the platform's own window source and
// capture layer. One test expects a visible window to be found and uses owner_of() to match it to
// the child's process id; the other expects a hidden window to be passed over.
DWORD owner_of(NativeWindowId window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)), &process);
    return process;
}

class WinGameSearch : public ::testing::Test {
protected:
    std::unique_ptr<GameWindowSource> windows_ = make_game_window_source();
    std::unique_ptr<CaptureLayer> layer_ = make_capture_layer();
    // Members are initialised in declaration order, so both pointers are set before they are
    // dereferenced here.
    HudCapture capture_{*windows_, *layer_};
};

TEST_F(WinGameSearch, FindsTheVisibleWindowOfTheGameProcess)
{
    EXPECT_FALSE(capture_.find_game_window()) << "a game window before the game started";
    test::ChildProcess game(test::helper_path(L"HLL-Win64-Shipping.exe"), L"");
    ASSERT_TRUE(game.ready());

    std::optional<NativeWindowId> found;
    // The assignment inside the condition keeps the latest search result for the checks below.
    ASSERT_TRUE(test::pump_until([&] { return (found = capture_.find_game_window()).has_value(); }));
    EXPECT_EQ(owner_of(*found), game.id());
    // The owner's image path is a Windows path, which the search cuts at the last backslash.
    const auto paths = windows_->owner_image_paths(*found);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NE(paths[0].find('\\'), std::string::npos) << paths[0];
    EXPECT_TRUE(paths[0].ends_with("\\HLL-Win64-Shipping.exe")) << paths[0];
}

TEST_F(WinGameSearch, HiddenWindowOfTheGameIsNotFound)
{
    test::ChildProcess game(test::helper_path(L"HLL-Win64-Shipping.exe"), L"--hidden");
    ASSERT_TRUE(game.ready());
    EXPECT_FALSE(capture_.find_game_window());
}

}  // namespace
}  // namespace varnel
