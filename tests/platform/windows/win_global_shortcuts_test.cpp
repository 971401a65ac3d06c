// SPDX-License-Identifier: MIT
#include "input/win_global_shortcuts.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "shortcuts/shortcut_table.hpp"
#include "win_child_process.hpp"
#include "win_input_support.hpp"

namespace varnel {
namespace {

class WinShortcuts : public ::testing::Test {
protected:
    Result<void> register_table(WinGlobalShortcuts& shortcuts)
    {
        const auto table = shortcuts_of(kShortcutTable);
        return shortcuts.register_all(table, [this](const Shortcut& shortcut, ShortcutState state) {
            std::lock_guard lock(mutex_);
            presses_.push_back({shortcut, state});
        });
    }
    // Ctrl+Q, sent last: hot keys arrive in the order they were typed, so once the marker is in,
    // any stray press from the keys before it would be in too; no waiting for something not to come.
    static void send_marker()
    {
        test::send_keys({{VK_CONTROL}, {'Q'}, {'Q', false, true}, {VK_CONTROL, false, true}});
    }
    std::size_t press_count()
    {
        std::lock_guard lock(mutex_);
        return presses_.size();
    }

    std::mutex mutex_;
    std::vector<std::pair<Shortcut, ShortcutState>> presses_;
};

TEST_F(WinShortcuts, PressesOfTheTableArriveOnceAndOthersDoNot)
{
    WinGlobalShortcuts shortcuts;
    auto registered = register_table(shortcuts);
    ASSERT_TRUE(registered) << registered.error();

    // Ctrl+N alone is not a shortcut; Ctrl+Shift+N is. The right Ctrl satisfies the modifier too.
    test::send_keys({{VK_CONTROL}, {'N'}, {'N', false, true}, {VK_CONTROL, false, true}});
    test::send_keys({{VK_CONTROL}, {VK_SHIFT}, {'N'}, {'N', false, true}, {VK_SHIFT, false, true},
                     {VK_CONTROL, false, true}});
    test::send_keys({{VK_CONTROL}, {'Q'}, {'Q', false, true}, {VK_CONTROL, false, true}});
    test::send_keys({{VK_RCONTROL, true}, {'B'}, {'B', false, true}, {VK_RCONTROL, true, true}});
    send_marker();
    ASSERT_TRUE(test::pump_until([&] { return press_count() >= 4; }));

    std::lock_guard lock(mutex_);
    std::string seen;
    for (const auto& press : presses_) {
        seen += describe(press.first) + " ";
    }
    ASSERT_EQ(presses_.size(), 4u) << seen;
    EXPECT_EQ(presses_[0].first, kShortcutTable[2].shortcut);  // Ctrl+Shift+N
    EXPECT_EQ(presses_[1].first, kShortcutTable[0].shortcut);  // Ctrl+Q
    EXPECT_EQ(presses_[2].first, kShortcutTable[4].shortcut);  // Ctrl+B
    EXPECT_EQ(presses_[3].first, kShortcutTable[0].shortcut);  // the marker
    for (const auto& press : presses_) {
        EXPECT_EQ(press.second, ShortcutState::pressed);
    }
}

TEST_F(WinShortcuts, HeldCombinationGivesOnePress)
{
    // Wine 8 accepts MOD_NOREPEAT but still posts WM_HOTKEY for every repeated key-down.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        GTEST_SKIP() << "Wine does not honour MOD_NOREPEAT";
    }
    WinGlobalShortcuts shortcuts;
    ASSERT_TRUE(register_table(shortcuts));
    test::send_keys({{VK_CONTROL}, {'F'}, {'F'}, {'F'}, {'F', false, true}, {VK_CONTROL, false, true}});
    send_marker();
    ASSERT_TRUE(test::pump_until([&] { return press_count() >= 2; }));
    std::lock_guard lock(mutex_);
    ASSERT_EQ(presses_.size(), 2u);
    EXPECT_EQ(presses_[1].first, kShortcutTable[0].shortcut);  // the marker came right after the one press
}

TEST_F(WinShortcuts, CombinationHeldByAnotherProgramStopsRegistrationThere)
{
    test::ChildProcess holder(test::helper_path(L"varnel-test-hotkey-holder.exe"), L"");
    ASSERT_TRUE(holder.ready());

    WinGlobalShortcuts shortcuts;
    auto registered = register_table(shortcuts);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "cannot register shortcut Ctrl+Tab: another program already holds it");

    // Ctrl+Q, registered before the failure, is still held by this process.
    EXPECT_FALSE(RegisterHotKey(nullptr, 99, MOD_CONTROL | MOD_NOREPEAT, 'Q'));
    // Ctrl+Shift+N, after it, was never taken.
    ASSERT_TRUE(RegisterHotKey(nullptr, 98, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 'N'));
    UnregisterHotKey(nullptr, 98);
}

}  // namespace
}  // namespace varnel
