// SPDX-License-Identifier: MIT
#include "shortcuts/shortcut_table.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_app.hpp"

namespace varnel {
namespace {

// Feeds key combinations to the shortcut handler and checks which event reaches the pages, then
// checks the order and the displayed names of the table's entries. Each press runs in a new fake
// application whose page sink records what was delivered, so events cannot carry over between
// rows.
constexpr Modifiers kCtrl{.control = true, .shift = false};
constexpr Modifiers kCtrlShift{.control = true, .shift = true};

struct PressCase {
    const char* name;
    Shortcut shortcut;
    ShortcutState state;
    const char* event;  // nullptr: nothing is sent
};

class ShortcutsPressTest : public ::testing::TestWithParam<PressCase> {};

TEST_P(ShortcutsPressTest, Sends)
{
    const PressCase& c = GetParam();
    testing::FakeApp app;
    // Delivery is finished when this call returns, as the events are read straight afterwards
    // without running the loop.
    handle_shortcut(app.handle(), kShortcutTable, c.shortcut, c.state);
    const auto events = app.pages.events();
    if (c.event == nullptr) {
        EXPECT_TRUE(events.empty());
        return;
    }
    // Exactly one event is required, so a combination matching two table entries would fail here.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, c.event);
    EXPECT_TRUE(events[0].payload.is_null());
}

// Modifiers must match exactly: N without Shift sends nothing, and neither does Q with Shift
// added. Releasing a key is silent, so one keystroke toggles once.
INSTANTIATE_TEST_SUITE_P(
    ShortcutsPress, ShortcutsPressTest,
    ::testing::Values(
        PressCase{"CtrlQ", {kCtrl, ShortcutKey::key_q}, ShortcutState::pressed, "toggle-visibility"},
        PressCase{"CtrlTab", {kCtrl, ShortcutKey::tab}, ShortcutState::pressed, "toggle-click-through"},
        PressCase{"CtrlShiftN", {kCtrlShift, ShortcutKey::key_n}, ShortcutState::pressed, "toggle-listener"},
        PressCase{"CtrlF", {kCtrl, ShortcutKey::key_f}, ShortcutState::pressed, "toggle-feed-lock"},
        PressCase{"CtrlB", {kCtrl, ShortcutKey::key_b}, ShortcutState::pressed, "toggle-at-aim"},
        PressCase{"ReleaseSendsNothing", {kCtrl, ShortcutKey::key_q}, ShortcutState::released, nullptr},
        PressCase{"CtrlNWithoutShift", {kCtrl, ShortcutKey::key_n}, ShortcutState::pressed, nullptr},
        PressCase{"CtrlShiftQIsAnotherCombination", {kCtrlShift, ShortcutKey::key_q}, ShortcutState::pressed,
                  nullptr}),
    [](const ::testing::TestParamInfo<PressCase>& row) { return std::string(row.param.name); });

TEST(ShortcutsTable, RegisteredInTableOrderUnderTheNamesUsersKnow)
{
    std::vector<std::string> names;
    for (const Shortcut& s : shortcuts_of(kShortcutTable)) {
        names.push_back(describe(s));
    }
    // Comparing whole vectors checks the order and the count as well as the names.
    EXPECT_EQ(names, (std::vector<std::string>{"Ctrl+Q", "Ctrl+Tab", "Ctrl+Shift+N", "Ctrl+F", "Ctrl+B"}));
}

}  // namespace
}  // namespace varnel
