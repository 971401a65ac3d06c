// SPDX-License-Identifier: MIT
// What the shell does when a WebView2 process fails, by kind: a renderer's death reloads the
// views that reported it, a hang only once it lasts, a browser's death makes the views again only
// after its processes are gone (or a while later), helpers nothing; at most three a minute.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fake_ui_thread.hpp"
#include "util/log.hpp"
#include "webview/view_recovery.hpp"

namespace varnel::win {
namespace {

using namespace std::chrono_literals;
using Kind = ProcessFailure;

class ViewRecoveryTest : public testing::Test {
protected:
    FakeUi ui_;
    ViewRecovery::Clock::time_point now_{};
    std::vector<std::pair<ViewRecovery::Clock::time_point, std::function<void()>>> timers_;
    std::vector<std::string> done_;  // "reload feed", "let go", "restart"
    std::vector<std::string> log_;
    LogCapture capture_{[this](std::string_view line) { log_.emplace_back(line); }};
    ViewRecovery recovery_{ui_,
                           [this](ViewRecovery::Clock::duration delay, std::function<void()> fn) {
                               timers_.emplace_back(now_ + delay, std::move(fn));
                           },
                           ViewRecovery::Actions{
                               .reload = [this](const std::string& view) { done_.push_back("reload " + view); },
                               .let_go = [this] { done_.emplace_back("let go"); },
                               .restart = [this] { done_.emplace_back("restart"); },
                           },
                           [this] { return now_; }};

    void report(std::initializer_list<std::pair<const char*, Kind>> reports)
    {
        for (const auto& [view, kind] : reports) {
            recovery_.failed(view, kind);
        }
        ui_.run_all();
    }

    void advance(ViewRecovery::Clock::duration by)
    {
        now_ += by;
        auto due = std::move(timers_);
        timers_.clear();
        for (auto& [when, fn] : due) {
            if (when <= now_) {
                fn();
            } else {
                timers_.emplace_back(when, std::move(fn));
            }
        }
        ui_.run_all();
    }

    std::vector<std::string> take_done() { return std::exchange(done_, {}); }
};

TEST_F(ViewRecoveryTest, ARendererDeathReloadsOnlyTheViewsThatReportedIt)
{
    report({{"feed", Kind::renderer_exited}});
    EXPECT_EQ(take_done(), std::vector<std::string>{"reload feed"});

    // One renderer shared by two views: both reload, as one recovery (the budget counts one).
    report({{"main", Kind::renderer_exited}, {"at-aim", Kind::renderer_exited}, {"main", Kind::renderer_exited}});
    EXPECT_EQ(take_done(), (std::vector<std::string>{"reload at-aim", "reload main"}));
    report({{"feed", Kind::renderer_exited}});
    EXPECT_EQ(take_done(), std::vector<std::string>{"reload feed"});
}

TEST_F(ViewRecoveryTest, NothingIsDoneInsideTheReport)
{
    recovery_.failed("feed", Kind::renderer_exited);
    recovery_.failed("main", Kind::browser_exited);
    EXPECT_TRUE(done_.empty());
    ui_.run_all();
    EXPECT_EQ(take_done(), std::vector<std::string>{"let go"});
}

TEST_F(ViewRecoveryTest, AHungPageIsLoggedAndReloadedOnlyWhenItStaysHung)
{
    // The runtime repeats the report every few seconds while the page is hung.
    for (int i = 0; i < 6; ++i) {
        report({{"main", Kind::renderer_unresponsive}});
        advance(5s);
    }
    EXPECT_TRUE(done_.empty()) << "reported hung for 25 s: still waiting";
    EXPECT_EQ(log_, std::vector<std::string>{"the main page is not responding"});

    report({{"main", Kind::renderer_unresponsive}});  // 30 s
    EXPECT_EQ(take_done(), std::vector<std::string>{"reload main"});

    // Two short hangs, apart: neither is long enough, whatever they add up to.
    advance(1min);
    for (int hang = 0; hang < 2; ++hang) {
        for (int i = 0; i < 4; ++i) {
            report({{"feed", Kind::renderer_unresponsive}});
            advance(5s);
        }
        advance(20s);
    }
    EXPECT_TRUE(done_.empty());
}

TEST_F(ViewRecoveryTest, ABrowserDeathRestartsOnceItsProcessesAreGone)
{
    report({{"main", Kind::browser_exited}, {"feed", Kind::browser_exited}, {"at-aim", Kind::browser_exited}});
    EXPECT_EQ(take_done(), std::vector<std::string>{"let go"});
    advance(5s);
    report({{"feed", Kind::renderer_exited}});  // the closed views' last words
    EXPECT_TRUE(done_.empty()) << "nothing is made before the old browser has gone";

    recovery_.browser_exited();
    EXPECT_EQ(take_done(), std::vector<std::string>{"restart"});
    advance(1min);
    EXPECT_TRUE(done_.empty()) << "the fallback is over once the exit came";
    recovery_.browser_exited();  // a later, normal end of a browser: nothing
    EXPECT_TRUE(done_.empty());
}

TEST_F(ViewRecoveryTest, ABrowserExitHeardBeforeTheRecoveryRunsRestartsAtOnce)
{
    recovery_.failed("main", Kind::browser_exited);
    recovery_.browser_exited();
    ui_.run_all();
    EXPECT_EQ(take_done(), (std::vector<std::string>{"let go", "restart"}));
}

TEST_F(ViewRecoveryTest, ABrowserThatNeverReportsItsExitIsRestartedAfterAWhile)
{
    report({{"main", Kind::browser_exited}});
    EXPECT_EQ(take_done(), std::vector<std::string>{"let go"});
    advance(ViewRecovery::kExitFallback - 1s);
    EXPECT_TRUE(done_.empty());
    advance(1s);
    EXPECT_EQ(take_done(), std::vector<std::string>{"restart"});
    recovery_.browser_exited();  // late: the new environment is not made twice
    EXPECT_TRUE(done_.empty());
}

TEST_F(ViewRecoveryTest, HelperAndFrameFailuresAreOnlyLogged)
{
    report({{"main", Kind::frame_renderer_exited},
            {"main", Kind::helper_exited},
            {"feed", Kind::unknown},
            {"at-aim", Kind::helper_exited}});
    EXPECT_TRUE(done_.empty());
    EXPECT_EQ(log_.size(), 4u);
}

TEST_F(ViewRecoveryTest, AtMostThreeRecoveriesAMinuteOfAnyKind)
{
    report({{"feed", Kind::renderer_exited}});
    advance(5s);
    report({{"main", Kind::browser_exited}});
    recovery_.browser_exited();
    ui_.run_all();
    advance(5s);
    report({{"at-aim", Kind::renderer_exited}});
    advance(5s);
    EXPECT_EQ(take_done(), (std::vector<std::string>{"reload feed", "let go", "restart", "reload at-aim"}));

    report({{"feed", Kind::renderer_exited}});
    EXPECT_TRUE(done_.empty()) << "a page that kills its process at once is not reloaded for ever";
    report({{"main", Kind::browser_exited}});
    recovery_.browser_exited();
    advance(ViewRecovery::kExitFallback);
    EXPECT_EQ(take_done(), std::vector<std::string>{"let go"}) << "past the budget the views stay closed";

    advance(1min);  // but not for ever
    EXPECT_EQ(take_done(), (std::vector<std::string>{"let go", "restart"}));
}

}  // namespace
}  // namespace varnel::win
