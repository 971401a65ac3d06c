// SPDX-License-Identifier: MIT
// gtest first: the X11 headers define macros (None, Bool) that break its templates.
#include <gtest/gtest.h>

#include "input/x11_pointer_source.hpp"

#include <future>

#include "input_x11_support.hpp"

namespace varnel {
namespace {

using testing::xdotool;

class InputPointerSourceTest : public ::testing::Test {
protected:
    void SetUp() override { VARNEL_REQUIRE_DISPLAY(); }

    // The next answer of the source, or nullopt after `limit` (the source is then woken).
    std::optional<bool> next(X11PointerSource& source, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        auto answer = std::async(std::launch::async, [&] { return source.wait_right_button(); });
        if (answer.wait_for(limit) == std::future_status::ready) {
            return answer.get();
        }
        source.wake();
        (void)answer.get();
        return std::nullopt;
    }

    testing::TestDisplay display_;
};

TEST_F(InputPointerSourceTest, ReportsPressAndRelease)
{
    X11PointerSource source;
    xdotool("mousedown 3");
    EXPECT_EQ(next(source), std::optional<bool>(true));
    xdotool("mouseup 3");
    EXPECT_EQ(next(source), std::optional<bool>(false));
}

TEST_F(InputPointerSourceTest, ShortClickComesOutAsPressThenRelease)
{
    X11PointerSource source;
    xdotool("click 3");
    EXPECT_EQ(next(source), std::optional<bool>(true));
    EXPECT_EQ(next(source), std::optional<bool>(false));
}

TEST_F(InputPointerSourceTest, WatchesThePhysicalButtonWhateverTheMapping)
{
    display_.swap_buttons();
    X11PointerSource source;
    // Physical left (now the logical right) changes nothing; physical right is reported.
    xdotool("click 1");
    xdotool("mousedown 3");
    const auto first = next(source);
    xdotool("mouseup 3");
    const auto second = next(source);
    display_.swap_buttons();
    EXPECT_EQ(first, std::optional<bool>(true));
    EXPECT_EQ(second, std::optional<bool>(false));
}

TEST_F(InputPointerSourceTest, ButtonHeldBeforeStartIsKnownOnWake)
{
    display_.swap_buttons();  // the start-up query must undo the mapping too
    xdotool("mousedown 3");
    X11PointerSource source;
    source.wake();
    const auto held = next(source);
    xdotool("mouseup 3");
    display_.swap_buttons();
    EXPECT_EQ(held, std::optional<bool>(true));
}

TEST_F(InputPointerSourceTest, WakeReturnsTheCurrentStateWithoutAChange)
{
    X11PointerSource source;
    source.wake();
    EXPECT_EQ(next(source, std::chrono::seconds(2)), std::optional<bool>(false));
}

}  // namespace
}  // namespace varnel
