// SPDX-License-Identifier: MIT
// After a web process dies: one recovery per death however many views report it, the browser's
// death remembered among renderer failures, and at most three recoveries a minute.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fake_ui_thread.hpp"
#include "webview/view_recovery.hpp"

namespace varnel::win {
namespace {

class ViewRecoveryTest : public testing::Test {
protected:
    FakeUi ui_;
    ReloadBudget::Clock::time_point now_{};
    std::vector<bool> recovered_;
    ViewRecovery recovery_{ui_, [this](bool browser) { recovered_.push_back(browser); }, [this] { return now_; }};

    void death(std::initializer_list<bool> reports)
    {
        for (const bool browser : reports) {
            recovery_.failed(browser);
        }
        ui_.run_all();
    }
};

TEST_F(ViewRecoveryTest, EveryViewsReportOfOneDeathIsOneRecovery)
{
    death({false, false, false});
    EXPECT_EQ(recovered_, std::vector<bool>{false});

    death({false, true, false});  // the browser went too: the views are made again
    EXPECT_EQ(recovered_, (std::vector<bool>{false, true}));

    death({false});  // a later renderer death is only a reload again
    EXPECT_EQ(recovered_, (std::vector<bool>{false, true, false}));
}

TEST_F(ViewRecoveryTest, AtMostThreeRecoveriesAMinute)
{
    for (int i = 0; i < 5; ++i) {
        death({false, false, false});
        now_ += std::chrono::seconds(5);
    }
    EXPECT_EQ(recovered_.size(), 3u) << "a page that kills its process at once is not reloaded for ever";

    now_ += std::chrono::minutes(1);
    death({true});
    EXPECT_EQ(recovered_, (std::vector<bool>{false, false, false, true}));
}

}  // namespace
}  // namespace varnel::win
