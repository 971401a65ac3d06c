// SPDX-License-Identifier: MIT
#include "feed_lock/feed_lock.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_app.hpp"

namespace varnel {
namespace {

using testing::FakeApp;
using testing::FakeWindow;

// co_spawn wants a default-constructible result; CommandResult has none.
asio::awaitable<std::optional<CommandResult>> optional_of(asio::awaitable<CommandResult> call)
{
    // An awaitable can only be moved and is awaited once, so the by-value parameter is moved into
    // co_await; the plain result is then wrapped into the optional by the return.
    co_return co_await std::move(call);
}

// The feed window at (100, 50), 480 px wide, with the cursor parked far away.
class FeedLockTest : public ::testing::Test {
protected:
    // feed_ is bound to the window that add() creates inside app_.windows, so app_ has to be built
    // first.
    FeedLockTest() : feed_(app_.windows.add("feed"))
    {
        feed_.visible = true;
        feed_.position = {100, 50};
        feed_.size = {480, 360};
        // The origin lies left of and above the window, so no hover starts until a test moves the
        // cursor.
        app_.windows.cursor = {0, 0};
    }

    // Runs the app until set_locked has finished, so a test can check the window and the events on
    // its next line.
    CommandResult set(bool locked) { return *app_.run(optional_of(lock_->set_locked(locked))); }

    // Counts entries in the fake window's call log by their exact text. With false it gives how
    // often the window was told to take the mouse. Tests that clear feed_.calls restart this
    // count.
    std::size_t ignore_calls(bool ignore) const
    {
        const std::string call = std::string("ignore_cursor:") + (ignore ? "true" : "false");
        return static_cast<std::size_t>(std::count(feed_.calls.begin(), feed_.calls.end(), call));
    }
    // Lets the hover task run for a few of its cycles.
    void run_cycles(int cycles) { (void)app_.run_until([] { return false; }, kHoverPeriod * cycles); }
    // Runs the app until the window's click-through flag is the opposite of accepts. The outcome
    // of run_until is passed on, so a state that is not reached fails the caller's assertion.
    bool wait_for_accepts(bool accepts)
    {
        return app_.run_until([&] { return feed_.ignores_cursor == !accepts; });
    }

    // Declaration order matters here: feed_ refers into app_ and lock_ is built from its handle,
    // so app_ comes first and is destroyed last.
    FakeApp app_;
    FakeWindow& feed_;
    std::shared_ptr<FeedLock> lock_ = FeedLock::create(app_.handle());
};

TEST_F(FeedLockTest, StartsLockedWithoutTouchingTheWindow)
{
    EXPECT_TRUE(lock_->locked());
    EXPECT_TRUE(feed_.calls.empty());
}

// The lock starts out locked, so both calls repeat the current state. Neither may be skipped as a
// no-op: each sends its own event.
TEST_F(FeedLockTest, EveryLockSendsTheEventAndKeepsTheWindowClickThrough)
{
    ASSERT_TRUE(set(true));
    ASSERT_TRUE(set(true));
    const auto events = app_.pages.events_named("feed-lock-changed");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, Json(true));
    EXPECT_EQ(events[1].payload, Json(true));
    EXPECT_TRUE(feed_.ignores_cursor);
    EXPECT_EQ(ignore_calls(false), 0u);
}

// A lock that fails hands back the window's error text unchanged and sends no event, yet the flag
// still ends up locked.
TEST_F(FeedLockTest, LockThatCannotBeAppliedFailsWithoutAnEvent)
{
    ASSERT_TRUE(set(false));
    feed_.fail_set_ignore_cursor_events = "window is gone from the display";
    auto result = set(true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "window is gone from the display");
    EXPECT_TRUE(lock_->locked());
    ASSERT_EQ(app_.pages.events_named("feed-lock-changed").size(), 1u);  // only the unlock's

    // And the unlock's hover task no longer runs.
    feed_.fail_set_ignore_cursor_events.clear();
    // With an empty log and the cursor on the strip's first pixel, a hover task still alive would
    // have to switch the window, so a log that stays empty shows it has ended.
    feed_.calls.clear();
    app_.windows.cursor = {100, 50};
    run_cycles(4);
    EXPECT_TRUE(feed_.calls.empty());
}

// Unlike locking, unlocking reports success even when the window call fails, because the hover
// task sets the click-through state again on a later cycle.
TEST_F(FeedLockTest, UnlockingWhenTheWindowCannotBeChangedStillStartsHovering)
{
    feed_.fail_set_ignore_cursor_events = "busy";
    ASSERT_TRUE(set(false));
    EXPECT_FALSE(lock_->locked());
    feed_.fail_set_ignore_cursor_events.clear();
    app_.windows.cursor = {100, 50};
    EXPECT_TRUE(wait_for_accepts(true));
}

// Without a window the call still succeeds. feed_ is not used after the removal.
TEST_F(FeedLockTest, MissingWindowStillStoresTheFlagAndSendsTheEvent)
{
    app_.windows.remove("feed");
    ASSERT_TRUE(set(false));
    EXPECT_FALSE(lock_->locked());
    const auto events = app_.pages.events_named("feed-lock-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, Json(false));
}

TEST_F(FeedLockTest, UnlockedStripTakesTheMouseOnlyWhileTheCursorIsOnIt)
{
    // At scale 2 the 32 logical pixels of the strip become 64 physical ones, so it covers rows 50
    // to 113.
    feed_.scale = 2.0;
    ASSERT_TRUE(set(false));
    EXPECT_TRUE(feed_.ignores_cursor);  // click-through at once

    app_.windows.cursor = {100, 50};  // the top-left pixel
    ASSERT_TRUE(wait_for_accepts(true));
    run_cycles(4);
    EXPECT_EQ(ignore_calls(false), 1u) << "changed only when the answer changes";

    app_.windows.cursor = {100, 50 + 64};  // 32 logical pixels down at scale 2
    ASSERT_TRUE(wait_for_accepts(false));
    // Row 113 is the last one inside, one pixel above the edge that has just been rejected.
    app_.windows.cursor = {100, 50 + 63};
    ASSERT_TRUE(wait_for_accepts(true));
}

TEST_F(FeedLockTest, HiddenWindowIsLeftAlone)
{
    feed_.visible = false;
    ASSERT_TRUE(set(false));
    // Drops whatever the unlock itself logged, so that only calls of the hover task can show up.
    feed_.calls.clear();
    app_.windows.cursor = {120, 60};
    run_cycles(4);
    EXPECT_TRUE(feed_.calls.empty());
    // The task kept running while the window was hidden, so showing it is enough and no second
    // unlock is needed.
    feed_.visible = true;
    EXPECT_TRUE(wait_for_accepts(true));
}

// A failed cursor query leaves the window as it is for that cycle but does not end the task.
TEST_F(FeedLockTest, FailedQueriesSkipTheCycle)
{
    ASSERT_TRUE(set(false));
    app_.windows.cursor = {120, 60};
    app_.windows.fail_cursor_position = "no pointer";
    feed_.calls.clear();
    run_cycles(4);
    EXPECT_TRUE(feed_.calls.empty());
    app_.windows.fail_cursor_position.clear();
    // At the fallback scale the strip ends at row 82, so the cursor at row 60 still counts as
    // inside.
    feed_.fail_scale_factor = "unknown monitor";  // falls back to 1.0
    EXPECT_TRUE(wait_for_accepts(true));
}

TEST_F(FeedLockTest, LockingWhileOnTheStripMakesItClickThroughForGood)
{
    ASSERT_TRUE(set(false));
    app_.windows.cursor = {120, 60};
    ASSERT_TRUE(wait_for_accepts(true));
    ASSERT_TRUE(set(true));
    EXPECT_TRUE(feed_.ignores_cursor);
    // The hover has already switched the window once, so the count is compared with this value and
    // not with zero.
    const auto accepts = ignore_calls(false);
    run_cycles(5);
    EXPECT_TRUE(feed_.ignores_cursor);
    EXPECT_EQ(ignore_calls(false), accepts);
}

TEST_F(FeedLockTest, OverlappingCallsLeaveAtMostOneHoverTask)
{
    // Three unlocks racing each other, then a lock racing a fourth unlock: whatever the
    // interleaving, after the last call finishes nothing may keep switching the window but the
    // task of the last call.
    int finished = 0;
    const auto spawn = [&](bool locked) {
        // Each call gets a strand of its own, which lets them interleave instead of running one
        // after another.
        asio::co_spawn(app_.handle().new_strand(), optional_of(lock_->set_locked(locked)),
                       [&](std::exception_ptr, std::optional<CommandResult>) { ++finished; });
    };
    spawn(false);
    spawn(false);
    spawn(false);
    spawn(false);
    spawn(true);
    // The completion handlers hold finished by reference, so all five must have run before the
    // test goes on.
    ASSERT_TRUE(app_.run_until([&] { return finished == 5; }));
    ASSERT_TRUE(lock_->locked());
    app_.windows.cursor = {120, 60};
    feed_.calls.clear();
    run_cycles(5);
    EXPECT_EQ(ignore_calls(false), 0u);
    EXPECT_TRUE(feed_.ignores_cursor);

    // Two unlocks: the strip is switched once per crossing, not once per task.
    finished = 0;
    // The cursor is still on the strip and the log holds no accept so far, so the single one
    // counted below belongs to these two unlocks.
    spawn(false);
    spawn(false);
    ASSERT_TRUE(app_.run_until([&] { return finished == 2; }));
    ASSERT_TRUE(wait_for_accepts(true));
    run_cycles(5);
    EXPECT_EQ(ignore_calls(false), 1u);
}

TEST_F(FeedLockTest, HoverTaskEndsWhenTheWindowGoes)
{
    ASSERT_TRUE(set(false));
    app_.windows.remove("feed");
    // Wait for a cycle that finds the window gone, however slow the machine is.
    ASSERT_TRUE(app_.run_until([&] { return app_.windows.missed_lookups > 0; }));
    // Gives the old task one more cycle to end before a window with the same label exists again.
    run_cycles(1);
    // A window that comes back under the same label is not picked up again by the old task.
    FakeWindow& again = app_.windows.add("feed");
    // Hidden windows and a distant cursor are left alone anyway, so the new window is made visible
    // near the cursor; otherwise an empty log would prove little.
    again.visible = true;
    again.position = {0, 0};
    app_.windows.cursor = {1, 1};
    run_cycles(5);
    EXPECT_TRUE(again.calls.empty());
}

// One cursor position and whether it hits the strip. The name becomes part of the test name, so it
// must be unique and use only letters, digits and underscores.
struct StripCase {
    const char* name;
    CursorPosition cursor;
    double scale;
    bool inside;
};

class FeedLockStripTest : public ::testing::TestWithParam<StripCase> {};

// The window at (100, 50), 480 wide.
TEST_P(FeedLockStripTest, Geometry)
{
    const auto& c = GetParam();
    // The left and top edges belong to the strip, the right and bottom ones do not: at scale 1
    // that is x from 100 up to but not including 580, and y from 50 up to but not including 82.
    EXPECT_EQ(cursor_over_strip(c.cursor, {100, 50}, 480, c.scale), c.inside);
}

// The bottom edge moves with the scale: 50 + 32 = 82 at scale 1, 50 + 64 = 114 at scale 2 and 50 +
// 40 = 90 at scale 1.25, where 89.99 is still inside.
INSTANTIATE_TEST_SUITE_P(
    FeedLockStrip, FeedLockStripTest,
    ::testing::Values(StripCase{"TopLeftPixel", {100, 50}, 1.0, true},
                      StripCase{"LeftOfTheWindow", {99.5, 60}, 1.0, false},
                      StripCase{"AboveTheWindow", {200, 49.9}, 1.0, false},
                      StripCase{"LastColumn", {579, 60}, 1.0, true},
                      StripCase{"RightEdge", {580, 60}, 1.0, false},
                      StripCase{"LastStripRow", {200, 81.9}, 1.0, true},
                      StripCase{"LineBelowTheStrip", {200, 82}, 1.0, false},
                      StripCase{"ScaleTwoStillInside", {200, 113.9}, 2.0, true},
                      StripCase{"ScaleTwoBelow", {200, 114}, 2.0, false},
                      StripCase{"FractionalScale", {200, 50 + 32 * 1.25 - 0.01}, 1.25, true}),
    [](const ::testing::TestParamInfo<StripCase>& row) { return std::string(row.param.name); });

// Negative coordinates follow the same rule. The right edge is -1920 + 480 = -1440 and is already
// outside; row 0 is only 10 below the top, so x alone decides the second check.
TEST(FeedLockStripNegative, WindowOnAMonitorLeftOfThePrimary)
{
    EXPECT_TRUE(cursor_over_strip({-1920, -10}, {-1920, -10}, 480, 1.0));
    EXPECT_FALSE(cursor_over_strip({-1440, 0}, {-1920, -10}, 480, 1.0));
}

}  // namespace
}  // namespace varnel
