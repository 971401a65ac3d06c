// SPDX-License-Identifier: MIT
// The PrintWindow capture layer against the Windows fake game: frames of the client area, pixels
// read at copy time, the end of a session with its window, and the HUD crop through HudCapture.
#include "capture/print_window_capture.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "hud_capture/hud_capture.hpp"
#include "hud_capture/hud_region.hpp"
#include "hud_platform.hpp"
#include "recording_sink.hpp"
#include "win_child_process.hpp"
#include "win_input_support.hpp"

namespace varnel {
namespace {

// Each test launches the fake game in a child process, finds its window by polling, and starts a
// capture session that reports to a RecordingSink. The sink counts frames, keeps the last one and
// counts closings. The tests wait through pump_until and set their expectations after that. A
// frame is a handle on the window rather than stored pixels, so a copy can fail later if the
// window has shrunk or gone.
class PrintWindowCapture : public ::testing::Test {
protected:
    // Starts the fake game with `arguments` and finds its window.
    NativeWindowId start_game(const std::wstring& arguments)
    {
        game_.emplace(test::helper_path(L"HLL-Win64-Shipping.exe"), arguments);
        EXPECT_TRUE(game_->ready());
        std::optional<NativeWindowId> found;
        // The search is repeated because one early lookup may find nothing. On a timeout the
        // expectation is recorded but the test runs on, and the helper returns 0, which callers
        // that use the id must check.
        EXPECT_TRUE(test::pump_until([&] { return (found = search_.find_game_window()).has_value(); }));
        return found.value_or(0);
    }

    std::unique_ptr<GameWindowSource> windows_ = make_game_window_source();
    PrintWindowCaptureLayer layer_{default_window_copy(), std::chrono::milliseconds{50}};
    std::unique_ptr<CaptureLayer> no_layer_ = make_capture_layer();
    // Built from windows_ and no_layer_, so it must stay declared after them: members are
    // constructed in this order and destroyed in reverse.
    HudCapture search_{*windows_, *no_layer_};
    std::optional<test::ChildProcess> game_;
};

TEST_F(PrintWindowCapture, FramesAreTheClientAreaReadWhenCopied)
{
    const NativeWindowId window = start_game(L"--hud 1220 --size 800x450");
    ASSERT_NE(window, 0u);
    RecordingSink sink;
    auto session = layer_.start(window, sink);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(test::pump_until([&] { return sink.count() > 0; }));
    const auto frame = sink.last();
    EXPECT_EQ(frame->width(), 800u);
    EXPECT_EQ(frame->height(), 450u);

    // The fake game's background is drawn dark: an opaque copy, not the empty (black) bitmap.
    auto corner = frame->copy(PixelRect{0, 0, 8, 4});
    ASSERT_TRUE(corner) << corner.error();
    // Four bytes a pixel and no row padding: 8 x 4 pixels give 128 bytes.
    ASSERT_EQ(corner->pixels.size(), 8u * 4u * 4u);
    bool drawn = false;
    for (std::size_t i = 0; i < corner->pixels.size(); i += 4) {
        EXPECT_EQ(corner->pixels[i + 3], 255);
        // Alpha is left out here, since an opaque black pixel would otherwise count as drawn.
        drawn = drawn || corner->pixels[i] != 0 || corner->pixels[i + 1] != 0 || corner->pixels[i + 2] != 0;
    }
    EXPECT_TRUE(drawn);

    // Red text in the HUD band: some pixels clearly red.
    const auto region = hud_region(frame->width(), frame->height());
    ASSERT_TRUE(region);
    auto hud = frame->copy(*region);
    ASSERT_TRUE(hud) << hud.error();
    int red = 0;
    for (std::size_t i = 0; i < hud->pixels.size(); i += 4) {
        // Bytes are in blue, green, red, alpha order. (20, 30, 200) counts as red; white does not,
        // because its green is 255.
        red += hud->pixels[i + 2] > 180 && hud->pixels[i + 1] < 90 && hud->pixels[i] < 90 ? 1 : 0;
    }
    EXPECT_GT(red, 20);

    // 790 + 20 = 810 passes the 800-pixel width, so the copy is refused with an error instead of
    // being clipped. The session must survive that.
    auto outside = frame->copy(PixelRect{790, 0, 20, 10});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "the window changed size");
    EXPECT_FALSE(session.value()->ended());
    EXPECT_EQ(sink.count(), 1u) << "an unchanged window gets one frame";
}

TEST_F(PrintWindowCapture, AWindowThatClosesEndsTheSessionOnce)
{
    const NativeWindowId window = start_game(L"--hud 87");
    ASSERT_NE(window, 0u);
    RecordingSink sink;
    auto session = layer_.start(window, sink);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(test::pump_until([&] { return sink.count() > 0; }));
    // Ending the child process takes its window with it; the session notices while messages are
    // pumped.
    game_.reset();
    ASSERT_TRUE(test::pump_until([&] { return session.value()->ended(); }));
    EXPECT_EQ(sink.closed(), 1);
    // The sink's frame outlives the session, but its copy needs a live window and must return an
    // error.
    auto copy = sink.last()->copy(PixelRect{0, 0, 4, 4});
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "the window no longer exists");
}

TEST_F(PrintWindowCapture, StartOnAWindowThatIsGoneFails)
{
    RecordingSink sink;
    auto session = layer_.start(NativeWindowId{0x7ffe0}, sink);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "the window no longer exists");
}

TEST_F(PrintWindowCapture, ShellCaptureCropsTheHudOfTheGameWindow)
{
    // The id is not needed: this HudCapture finds the window itself.
    start_game(L"--hud 305 --size 1366x768");
    HudCapture capture(*windows_, *no_layer_);
    ASSERT_TRUE(capture.ensure_capture());
    std::optional<HudFrame> crop;
    // crop_hud has three outcomes: an error fails the test, an empty success means no frame yet
    // and is retried, and a crop ends the wait.
    ASSERT_TRUE(test::pump_until([&] {
        auto got = capture.crop_hud();
        EXPECT_TRUE(got) << got.error();
        crop = got ? *got : std::nullopt;
        return crop.has_value();
    }));
    // Computed from the size the game was asked for, so a crop taken from a frame with borders or
    // a title bar would not match.
    const auto region = hud_region(1366, 768);
    ASSERT_TRUE(region);
    EXPECT_EQ(crop->width, region->width);
    EXPECT_EQ(crop->height, region->height);
    capture.stop_capture();
}

}  // namespace
}  // namespace varnel
