// SPDX-License-Identifier: MIT
#include "shell/reload_budget.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

using namespace std::chrono_literals;

struct BudgetCase {
    const char* name;
    std::vector<int> at_seconds;  // when each web process death asks for a reload
    std::vector<bool> allowed;
};

class ReloadBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(ReloadBudgetTest, AllowsThreeReloadsInAnyMinute)
{
    ReloadBudget budget(3, 60s);
    const ReloadBudget::Clock::time_point start{};
    std::vector<bool> got;
    for (const int second : GetParam().at_seconds) {
        got.push_back(budget.take(start + std::chrono::seconds(second)));
    }
    EXPECT_EQ(got, GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReloadBudgetTest,
    ::testing::Values(
        BudgetCase{"three_at_once", {0, 0, 0}, {true, true, true}},
        BudgetCase{"fourth_within_the_minute", {0, 10, 20, 59}, {true, true, true, false}},
        // Refusals are not counted: once the first reload is a minute old there is room again.
        BudgetCase{"room_again_after_a_minute", {0, 10, 20, 30, 59, 60, 61}, {true, true, true, false, false, true, false}},
        BudgetCase{"spread_out", {0, 30, 60, 90, 120, 150}, {true, true, true, true, true, true}},
        BudgetCase{"crash_loop", {0, 1, 2, 3, 4, 5, 62, 63}, {true, true, true, false, false, false, true, true}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace varnel
