// SPDX-License-Identifier: MIT
#include "hud_capture/hud_capture.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/hud_fakes.hpp"
#include "hud_capture/hud_region.hpp"

namespace varnel {
namespace {

using testing::FakeCaptureLayer;
using testing::FakeGameWindows;
using testing::FakeTopWindow;
using testing::game_window;
using testing::position_frame;

// ---- Pure rules ----------------------------------------------------------------------------

struct RegionCase {
    // Used as the test name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    // Empty when the window is too small to give a band at all.
    std::optional<PixelRect> expected;
};

class HudRegionRule : public ::testing::TestWithParam<RegionCase> {};

TEST_P(HudRegionRule, CutsTheRightBandOfTheWindowImage)
{
    const auto& row = GetParam();
    const auto region = hud_region(row.width, row.height);
    // Asserted first, so that row.expected is only dereferenced below when it holds a rectangle.
    ASSERT_EQ(region.has_value(), row.expected.has_value());
    if (region) {
        EXPECT_EQ(region->x, row.expected->x);
        EXPECT_EQ(region->y, row.expected->y);
        EXPECT_EQ(region->width, row.expected->width);
        EXPECT_EQ(region->height, row.expected->height);
    }
}

// Fractions are dropped, not rounded: 10x10 gives 0.85 rows, hence none and no region, while
// 10x100 gives 8.5 rows and keeps 8. The width runs to the right edge: 1366 - 956 = 410, where 30
// % cut down would be 409.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HudRegionRule,
    ::testing::Values(RegionCase{"w1920x1080", 1920, 1080, PixelRect{1344, 842, 576, 91}},
                      RegionCase{"w2560x1440", 2560, 1440, PixelRect{1792, 1123, 768, 122}},
                      RegionCase{"w3840x2160", 3840, 2160, PixelRect{2688, 1684, 1152, 183}},
                      RegionCase{"w1366x768", 1366, 768, PixelRect{956, 599, 410, 65}},
                      RegionCase{"w1600x900", 1600, 900, PixelRect{1120, 702, 480, 76}},
                      // Single precision matters: 10 x 0.7f rounds to 7, not 6.999.
                      RegionCase{"w10x10_empty_band", 10, 10, std::nullopt},
                      RegionCase{"w10x100", 10, 100, PixelRect{7, 78, 3, 8}},
                      RegionCase{"w1x1", 1, 1, std::nullopt}, RegionCase{"w0x0", 0, 0, std::nullopt},
                      // The band is clipped at the bottom edge when 78 % + 8.5 % would pass it.
                      RegionCase{"w4000000000x1", 4000000000u, 1, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Both frames show the same picture and differ only in the padding of their rows, so a copy that
// stepped by width instead of by the real row length would give different pixels.
TEST(HudRegionRows, RowPaddingDoesNotChangeTheCrop)
{
    const auto tight = position_frame(1920, 1080, 0);
    const auto padded = position_frame(1920, 1080, 64);
    const PixelRect rect = *hud_region(1920, 1080);
    const auto a = tight->copy(rect);
    const auto b = padded->copy(rect);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->pixels, b->pixels);
    // The crop itself is packed: four bytes per pixel and no padding carried over from the source
    // rows.
    ASSERT_EQ(a->pixels.size(), std::size_t{576} * 91 * 4);
    // First pixel is (1344, 842), last is (1919, 932).
    EXPECT_EQ(a->pixels[0], 1344 % 256);
    // The test frame stores each pixel's own position: x modulo 256, y modulo 256, then x / 256.
    // Here that is 64, 74 and 5, so a crop shifted by a single pixel shows up.
    EXPECT_EQ(a->pixels[1], 842 % 256);
    EXPECT_EQ(a->pixels[2], 1344 / 256);
    // Start of the last four-byte pixel, at x = 1344 + 576 - 1 and y = 842 + 91 - 1.
    const std::size_t last = a->pixels.size() - 4;
    EXPECT_EQ(a->pixels[last], 1919 % 256);
    EXPECT_EQ(a->pixels[last + 1], 932 % 256);
}

// One path and whether its file name is that of the game; the name field again ends up in the test
// name.
struct ImageCase {
    const char* name;
    const char* path;
    bool is_game;
};

class GameImageRule : public ::testing::TestWithParam<ImageCase> {};

// The whole file name has to match, regardless of ASCII case. A longer name that merely contains
// the game's name does not count.
TEST_P(GameImageRule, MatchesTheFileNameAfterTheLastBackslash)
{
    EXPECT_EQ(is_game_image_path(GetParam().path), GetParam().is_game);
}

// Only a backslash separates folders. A path with forward slashes is therefore one long file name
// and fails, and a path ending in a backslash leaves an empty name.
INSTANTIATE_TEST_SUITE_P(
    Paths, GameImageRule,
    ::testing::Values(ImageCase{"windows_path", "C:\\Games\\HLL\\Binaries\\Win64\\HLL-Win64-Shipping.exe", true},
                      ImageCase{"bare_name", "HLL-Win64-Shipping.exe", true},
                      ImageCase{"other_case", "D:\\x\\hll-WIN64-shipping.EXE", true},
                      ImageCase{"short_name", "Z:\\HLL.exe", true},
                      ImageCase{"prefix", "C:\\x\\MyHLL.exe", false},
                      ImageCase{"further_extension", "C:\\x\\HLL.exe.bak", false},
                      ImageCase{"trailing_blank", "HLL.exe ", false},
                      ImageCase{"forward_slashes_are_no_separators", "C:/Games/HLL.exe", false},
                      ImageCase{"trailing_backslash", "C:\\HLL.exe\\", false}, ImageCase{"empty", "", false},
                      // Only ASCII letters are case-folded: a dotted capital I is not an i.
                      ImageCase{"non_ascii_fold", "H\xC4\xB0LL.exe", false}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The capture slots ---------------------------------------------------------------------

class HudCaptureTest : public ::testing::Test {
protected:
    // The clock handed to capture_. It stands still until a test moves it, so the age of a cached
    // window is exact.
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
    FakeGameWindows windows_;
    FakeCaptureLayer layer_;
    // Declared last because it is built from the members above, which must exist before it and
    // outlive it.
    HudCapture capture_{windows_, layer_, [this] { return now_; }};
};

TEST_F(HudCaptureTest, FindsTheFirstVisibleWindowOfAGameProcess)
{
    windows_.windows = {
        FakeTopWindow{1, true, {"C:\\Windows\\explorer.exe"}},
        FakeTopWindow{2, false, {"C:\\Games\\HLL-Win64-Shipping.exe"}},  // hidden secondary window
        FakeTopWindow{3, true, {}},                                        // owner unknown
        // Under a compatibility layer: the loader is the executable, argv[0] the Windows path.
        FakeTopWindow{4, true, {"wine64-preloader", "C:\\Games\\HLL-Win64-Shipping.exe"}},
        game_window(5),
    };
    // Window 5 would match as well, but the first match in list order wins. Window 4 qualifies
    // through its second string, so every candidate name of a process has to be tried.
    EXPECT_EQ(capture_.find_game_window(), NativeWindowId{4});
}

// A missing game is an ordinary status and not an error. Two calls make two searches, since there
// is no window to remember.
TEST_F(HudCaptureTest, NoGameWindowStoresNothingAndSearchesAgainNextTime)
{
    windows_.windows = {FakeTopWindow{1, true, {"firefox"}}};
    EXPECT_EQ(*capture_.ensure_capture(), CaptureStatus::no_window);
    EXPECT_EQ(*capture_.ensure_capture(), CaptureStatus::no_window);
    EXPECT_EQ(layer_.starts, 0);
    EXPECT_EQ(windows_.list_calls, 2);
}

// The second call finds the session alive and returns at once, so both the start count and the
// search count stay at one.
TEST_F(HudCaptureTest, ARunningSessionIsReusedWithoutSearching)
{
    windows_.windows = {game_window(7)};
    EXPECT_EQ(*capture_.ensure_capture(), CaptureStatus::running);
    EXPECT_EQ(*capture_.ensure_capture(), CaptureStatus::running);
    EXPECT_EQ(layer_.starts, 1);
    EXPECT_EQ(windows_.list_calls, 1);
    EXPECT_EQ(layer_.started_windows, std::vector<NativeWindowId>{7});
}

// Each call tries to start again, which gives three starts in all, but the window list is only
// read again once the cached window is two seconds old.
TEST_F(HudCaptureTest, FailedStartReportsTheLayersTextAndRetriesOnTheCachedWindowForTwoSeconds)
{
    windows_.windows = {game_window(7)};
    layer_.fail_start = "no composite extension";
    const auto first = capture_.ensure_capture();
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "start capture failed: no composite extension");

    now_ += std::chrono::milliseconds(1999);
    EXPECT_FALSE(capture_.ensure_capture().ok());
    EXPECT_EQ(windows_.list_calls, 1) << "a window found less than two whole seconds ago is reused";

    // The age is now exactly 2000 ms, which is too old. It counts from when the window was found:
    // had the retry at 1999 ms renewed it, the cached window would be reused here.
    now_ += std::chrono::milliseconds(1);
    EXPECT_FALSE(capture_.ensure_capture().ok());
    EXPECT_EQ(windows_.list_calls, 2);
    EXPECT_EQ(layer_.starts, 3);
}

// The clock does not move in this test, so by age alone window 7 could still be reused. It is
// dropped because it is no longer visible, and the search goes on to window 8.
TEST_F(HudCaptureTest, ACachedWindowThatIsNoLongerVisibleIsNotReused)
{
    windows_.windows = {game_window(7), game_window(8)};
    layer_.fail_start = "boom";
    (void)capture_.ensure_capture();
    windows_.windows[0].visible = false;
    layer_.fail_start.clear();
    EXPECT_EQ(*capture_.ensure_capture(), CaptureStatus::running);
    // The layer's list includes attempts that failed, which is why 7 is in it.
    EXPECT_EQ(layer_.started_windows, (std::vector<NativeWindowId>{7, 8}));
}

// Eight threads race for the first start. Checking for a session and starting one must be a single
// step, or several callers would each find none and start their own.
TEST_F(HudCaptureTest, ConcurrentCallsStartOneSession)
{
    windows_.windows = {game_window(7)};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([this] { (void)capture_.ensure_capture(); });
    }
    // Every caller is joined before the counters are read, so no start can still be under way.
    for (auto& t : callers) {
        t.join();
    }
    EXPECT_EQ(layer_.starts, 1);
    EXPECT_EQ(layer_.live_sessions, 1);
}

TEST_F(HudCaptureTest, CropComesFromTheLatestFrameAndNothingBeforeTheFirst)
{
    windows_.windows = {game_window(7)};
    // The result has two layers: the outer one tells an error from success, the inner one is empty
    // when there is no picture yet.
    EXPECT_FALSE(capture_.crop_hud()->has_value()) << "a session that has just started has no frame yet";
    ASSERT_EQ(layer_.starts, 1) << "crop_hud starts the session";

    // Two frames of different size arrive before the crop is taken. The older one would give a
    // crop 410 wide starting at x = 956, so the checks below can only pass with the newer one.
    layer_.current->deliver(position_frame(1366, 768));
    layer_.current->deliver(position_frame(1920, 1080));
    const auto crop = capture_.crop_hud();
    ASSERT_TRUE(crop.ok() && crop->has_value());
    EXPECT_EQ((*crop)->width, 576u);
    EXPECT_EQ((*crop)->height, 91u);
    EXPECT_EQ((*crop)->pixels[0], 1344 % 256);

    // No new frames (e.g. the window is unmapped): the last one stays.
    EXPECT_TRUE(capture_.crop_hud()->has_value());
}

// A 10x10 frame has no HUD region, and that is reported as an empty success and not as an error.
TEST_F(HudCaptureTest, FramesTooSmallForARegionGiveNothing)
{
    windows_.windows = {game_window(7)};
    (void)capture_.ensure_capture();
    layer_.current->deliver(position_frame(10, 10));
    const auto crop = capture_.crop_hud();
    ASSERT_TRUE(crop.ok());
    EXPECT_FALSE(crop->has_value());
}

// A frame is there and large enough, but copying its pixels fails. The layer's text comes through
// as it is, without the prefix that a failed start gets.
TEST_F(HudCaptureTest, UnreadablePixelsAreAnError)
{
    windows_.windows = {game_window(7)};
    (void)capture_.ensure_capture();
    auto frame = position_frame(1920, 1080);
    frame->fail_copy = "BadDrawable";
    layer_.current->deliver(frame);
    const auto crop = capture_.crop_hud();
    ASSERT_FALSE(crop.ok());
    EXPECT_EQ(crop.error(), "BadDrawable");
}

TEST_F(HudCaptureTest, AClosedWindowEmptiesTheFrameAndARestartedGameIsFoundAgain)
{
    windows_.windows = {game_window(7)};
    (void)capture_.ensure_capture();
    layer_.current->deliver(position_frame(1920, 1080));
    ASSERT_TRUE(capture_.crop_hud()->has_value());

    // The session ends from the layer's side here, without a call to stop_capture. The next
    // ensure_capture has to notice this and must not report the dead session as running.
    layer_.current->close_window();
    windows_.windows = {};
    EXPECT_EQ(*capture_.ensure_capture(), CaptureStatus::no_window) << "an ended session counts as none";
    EXPECT_FALSE(capture_.crop_hud()->has_value());
    EXPECT_EQ(layer_.live_sessions, 0);

    // The restarted game has a new window id. The clock has not moved since window 7 was found, so
    // its cached id must not stand in the way of finding 9.
    windows_.windows = {game_window(9)};
    EXPECT_EQ(*capture_.ensure_capture(), CaptureStatus::running);
    EXPECT_EQ(layer_.started_windows, (std::vector<NativeWindowId>{7, 9}));
}

TEST_F(HudCaptureTest, StopEndsTheSessionAndEmptiesTheFrameSlot)
{
    windows_.windows = {game_window(7)};
    (void)capture_.ensure_capture();
    layer_.current->deliver(position_frame(1920, 1080));
    // Stopping ends the layer's session at once, which the count of live sessions shows.
    capture_.stop_capture();
    EXPECT_EQ(layer_.live_sessions, 0);

    // Without a session, stop still empties the slot (a late frame from a layer thread, say).
    capture_.on_frame(position_frame(1920, 1080));
    capture_.stop_capture();
    // With no window listed, crop_hud cannot start a new session of its own, which it would
    // otherwise do.
    windows_.windows = {};
    EXPECT_FALSE(capture_.crop_hud()->has_value());

    // Stopping is not final: the next call starts a second session.
    windows_.windows = {game_window(7)};
    EXPECT_EQ(*capture_.ensure_capture(), CaptureStatus::running);
    EXPECT_EQ(layer_.starts, 2);
}

}  // namespace
}  // namespace varnel
