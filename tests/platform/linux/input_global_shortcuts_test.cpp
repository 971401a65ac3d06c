// SPDX-License-Identifier: MIT
// gtest first: the X11 headers define macros (None, Bool) that break its templates.
#include <gtest/gtest.h>

#include "input/x11_global_shortcuts.hpp"

#include <thread>

#include "input_x11_support.hpp"
#include "shortcuts/shortcut_table.hpp"

namespace varnel {
namespace {

using testing::Collected;
using testing::xdotool;

// Runs X11GlobalShortcuts against a live X server: a test registers the shortcut table, types
// combinations with xdotool and compares the reports in order. The facility's thread pushes each
// report into a Collected, whose wait_for blocks the test until enough have come or the deadline
// passes. TestDisplay is a second connection for changing NumLock, the repeat rate or grabs. That
// state belongs to the server, so a test sets it back before it ends.
struct Seen {
    std::string combination;
    ShortcutState state;
    bool operator==(const Seen&) const = default;
};

class InputGlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { VARNEL_REQUIRE_DISPLAY(); }

    // Hands back the facility's result unchecked, because some tests need the registration to
    // succeed and others need it refused.
    Result<void> register_table(X11GlobalShortcuts& facility, Collected<Seen>& seen)
    {
        return facility.register_all(shortcuts_of(kShortcutTable), [&seen](const Shortcut& s, ShortcutState state) {
            seen.push({describe(s), state});
        });
    }

    testing::TestDisplay display_;
};

// Each test declares its collector before its facility: the facility's thread pushes into the
// collector until the facility is destroyed, so the collector must be destroyed after it.

TEST_F(InputGlobalShortcutsTest, EachCombinationReportsOnePressAndOneRelease)
{
    Collected<Seen> seen;
    X11GlobalShortcuts facility;
    ASSERT_TRUE(register_table(facility, seen));
    xdotool("key ctrl+q ctrl+Tab ctrl+shift+n ctrl+f Control_R+b");
    // Five combinations, a press and a release each, make ten. On a timeout wait_for returns what
    // it has, so a lost report shows up as a difference.
    const auto all = seen.wait_for(10);
    const std::vector<Seen> expected{
        {"Ctrl+Q", ShortcutState::pressed},       {"Ctrl+Q", ShortcutState::released},
        {"Ctrl+Tab", ShortcutState::pressed},     {"Ctrl+Tab", ShortcutState::released},
        {"Ctrl+Shift+N", ShortcutState::pressed}, {"Ctrl+Shift+N", ShortcutState::released},
        {"Ctrl+F", ShortcutState::pressed},       {"Ctrl+F", ShortcutState::released},
        {"Ctrl+B", ShortcutState::pressed},       {"Ctrl+B", ShortcutState::released}};
    EXPECT_EQ(all, expected);
}

TEST_F(InputGlobalShortcutsTest, LockModifiersDoNotMatterOtherModifiersDo)
{
    Collected<Seen> seen;
    X11GlobalShortcuts facility;
    ASSERT_TRUE(register_table(facility, seen));
    display_.set_numlock(true);
    // The two foreign combinations are typed first: had either matched, it would be at the front
    // instead of Ctrl+Q.
    xdotool("key ctrl+n ctrl+alt+q ctrl+q");
    display_.set_numlock(false);
    const auto all = seen.wait_for(2);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), (Seen{"Ctrl+Q", ShortcutState::pressed})) << "Ctrl+N and Ctrl+Alt+Q are not ours";
}

TEST_F(InputGlobalShortcutsTest, HoldingACombinationDoesNotRepeat)
{
    Collected<Seen> seen;
    X11GlobalShortcuts facility;
    ASSERT_TRUE(register_table(facility, seen));
    // Repeats start after 100 ms and follow every 20 ms, so a 600 ms hold leaves time for about 25
    // of them.
    XkbSetAutoRepeatRate(display_.get(), XkbUseCoreKbd, 100, 20);
    // xdotool uses its own connection; the sync makes sure the server has the new rate before the
    // key goes down.
    XSync(display_.get(), False);
    xdotool("keydown ctrl+f");
    (void)seen.wait_for(5, std::chrono::milliseconds(600));  // repeats would have arrived by now
    xdotool("keyup f keyup ctrl");
    XkbSetAutoRepeatRate(display_.get(), XkbUseCoreKbd, 660, 40);
    XSync(display_.get(), False);
    const std::vector<Seen> expected{{"Ctrl+F", ShortcutState::pressed}, {"Ctrl+F", ShortcutState::released}};
    EXPECT_EQ(seen.wait_for(2), expected);
}

TEST_F(InputGlobalShortcutsTest, SecondHolderFailsNamingTheCombinationAndTheFirstKeepsWorking)
{
    Collected<Seen> first_seen;
    X11GlobalShortcuts first;
    ASSERT_TRUE(register_table(first, first_seen));

    Collected<Seen> second_seen;
    X11GlobalShortcuts second;
    auto refused = register_table(second, second_seen);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Ctrl+Q"), std::string::npos) << refused.error();

    xdotool("key ctrl+b");
    EXPECT_EQ(first_seen.wait_for(1).front(), (Seen{"Ctrl+B", ShortcutState::pressed}));
    EXPECT_TRUE(second_seen.snapshot().empty());
}

TEST_F(InputGlobalShortcutsTest, CombinationHeldElsewhereIsNamedAndItsPartialGrabUndone)
{
    // Another program holds plain Ctrl+Tab only; our Ctrl+Caps Lock+Tab variant would succeed.
    const KeyCode tab = XKeysymToKeycode(display_.get(), XK_Tab);
    const ::Window root = DefaultRootWindow(display_.get());
    // A grab matches its exact modifier set, so this one leaves Ctrl+Caps Lock+Tab free for the
    // facility to take before it fails.
    XGrabKey(display_.get(), tab, ControlMask, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display_.get(), False);

    Collected<Seen> seen;
    X11GlobalShortcuts facility;
    auto refused = register_table(facility, seen);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Ctrl+Tab"), std::string::npos) << refused.error();

    // Had our Ctrl+Caps Lock+Tab stayed, another client's grab of it would fail.
    testing::TestDisplay other;
    // Xlib takes a plain function pointer as handler, so the lambda cannot capture and the flag
    // has to be static. It is cleared below for repeated runs in one process.
    static bool refused_elsewhere = false;
    refused_elsewhere = false;
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
        refused_elsewhere = refused_elsewhere || e->error_code == BadAccess;
        return 0;
    });
    // Differs from the test's own grab by LockMask, so only a leftover grab of the facility could
    // cause BadAccess.
    XGrabKey(other.get(), tab, ControlMask | LockMask, DefaultRootWindow(other.get()), True, GrabModeAsync,
             GrabModeAsync);
    // Grab errors arrive asynchronously; this round trip brings them in while the test's handler
    // is still installed.
    XSync(other.get(), False);
    XSetErrorHandler(previous);
    EXPECT_FALSE(refused_elsewhere);

    // The combination registered before the failure stays ours.
    xdotool("key ctrl+q");
    EXPECT_EQ(seen.wait_for(1).front(), (Seen{"Ctrl+Q", ShortcutState::pressed}));
    XUngrabKey(display_.get(), tab, ControlMask, root);
    XSync(display_.get(), False);
}

}  // namespace
}  // namespace varnel
