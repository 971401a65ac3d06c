// SPDX-License-Identifier: MIT
#include "numpad_hook/numpad_hook.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_app.hpp"
#include "numpad_hook/key_repeat.hpp"

namespace varnel {
namespace {

// Checks what a key press sends to the pages, whether it wakes the red-mil reader, and how a held
// key turns into repeats. The table test gives each key to a fresh NumpadHook wired to a FakeApp
// and a NotifyChannel, then compares the page events with the count drained from the channel.
// Further tests leave one of the two cells unset, or set the app twice. KeyRepeatTest needs no
// hook: it drives KeyRepeat with time points counted from one fixed start, so it never sleeps.
struct KeyCase {
    const char* name;
    Key key;
    const char* event;  // nullptr: nothing is sent
    // nullptr becomes a JSON null, the payload expected from events that carry no number. Rows
    // without an event never compare it.
    Json payload;
    bool wakes;
};

class NumpadKeyTableTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NumpadKeyTableTest, EmitsThenWakes)
{
    const KeyCase& c = GetParam();
    testing::FakeApp app;
    auto requests = std::make_shared<NotifyChannel>();
    NumpadHook hook;
    ASSERT_TRUE(hook.set_app(app.handle()));
    ASSERT_TRUE(hook.set_red_mil_requests(requests));
    // The red-mil reading must find the event already handed to the pages.
    std::uint64_t wakes_seen_at_event = 99;
    if (c.event != nullptr) {
        // Draining inside the listener takes the number of wake-ups sent up to the moment the
        // event arrives.
        ASSERT_TRUE(app.events.listen(c.event, [&](const std::string&) { wakes_seen_at_event = requests->drain(); }));
    }

    hook.on_key_down(c.key);

    const auto events = app.pages.events();
    if (c.event == nullptr) {
        EXPECT_TRUE(events.empty());
    } else {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, c.event);
        EXPECT_EQ(events[0].payload, c.payload);
        // The start value 99 would survive if the listener never ran, so 0 proves both that it ran
        // and that no wake-up had gone out before the event. With the order reversed the listener
        // would drain 1 here and leave 0 for the check below.
        EXPECT_EQ(wakes_seen_at_event, 0u);
    }
    EXPECT_EQ(requests->drain(), c.wakes ? 1u : 0u);
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores. The decimal key is the one row with an event but no wake-up.
INSTANTIATE_TEST_SUITE_P(
    NumpadKeys, NumpadKeyTableTest,
    ::testing::Values(KeyCase{"KeypadEnter", Key::kp_enter, "numpad-enter", nullptr, true},
                      KeyCase{"MainEnter", Key::enter, nullptr, nullptr, false},
                      KeyCase{"Digit0", Key::kp_0, "numpad-digit", 0, true},
                      KeyCase{"Digit7", Key::kp_7, "numpad-digit", 7, true},
                      KeyCase{"Digit9", Key::kp_9, "numpad-digit", 9, true},
                      KeyCase{"Multiply", Key::kp_multiply, "numpad-walk", 100, true},
                      KeyCase{"Add", Key::kp_add, "numpad-walk", 25, true},
                      KeyCase{"Subtract", Key::kp_subtract, "numpad-walk", -25, true},
                      KeyCase{"Divide", Key::kp_divide, "numpad-walk", -100, true},
                      KeyCase{"DecimalClearsWithoutAReading", Key::kp_decimal, "numpad-clear", nullptr, false},
                      KeyCase{"Separator", Key::kp_separator, nullptr, nullptr, false},
                      KeyCase{"NavigationKey", Key::other, nullptr, nullptr, false}),
    [](const ::testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

// Asks numpad_action directly, without a hook, and covers all ten digits where the table samples
// three. Position n of the array must hold the key for n, because the index is the expected
// number.
TEST(NumpadKeyTable, EveryDigitCarriesItsOwnValue)
{
    const Key digits[] = {Key::kp_0, Key::kp_1, Key::kp_2, Key::kp_3, Key::kp_4,
                          Key::kp_5, Key::kp_6, Key::kp_7, Key::kp_8, Key::kp_9};
    for (int n = 0; n < 10; ++n) {
        const auto action = numpad_action(digits[n]);
        ASSERT_TRUE(action);
        EXPECT_EQ(action->event, "numpad-digit");
        EXPECT_EQ(action->number, n);
        EXPECT_TRUE(action->wakes_red_mil);
    }
}

TEST(NumpadHook, CellsNotYetSetDropOnlyTheirOwnPart)
{
    testing::FakeApp app;
    auto requests = std::make_shared<NotifyChannel>();

    NumpadHook without_app;
    ASSERT_TRUE(without_app.set_red_mil_requests(requests));
    // With no app set the event is dropped, yet the channel still gets its one wake-up.
    without_app.on_key_down(Key::kp_5);
    EXPECT_TRUE(app.pages.events().empty());
    EXPECT_EQ(requests->drain(), 1u) << "the wake-up still goes out";

    NumpadHook without_channel;
    ASSERT_TRUE(without_channel.set_app(app.handle()));
    without_channel.on_key_down(Key::kp_5);
    EXPECT_EQ(app.pages.events_named("numpad-digit").size(), 1u);

    requests->close();
    // A closed channel is still accepted as the first value of the cell. The press that follows is
    // Enter, so its event is counted apart from the digit sent earlier.
    ASSERT_TRUE(without_channel.set_red_mil_requests(requests));
    without_channel.on_key_down(Key::kp_enter);  // closed channel: nothing to report, no harm
    EXPECT_EQ(app.pages.events_named("numpad-enter").size(), 1u);
}

TEST(NumpadHook, CellsAreSetOnlyOnce)
{
    testing::FakeApp first;
    testing::FakeApp second;
    NumpadHook hook;
    EXPECT_TRUE(hook.set_app(first.handle()));
    EXPECT_FALSE(hook.set_app(second.handle()));
    // The refused second call must leave the first app in place, and this press shows which of the
    // two is used.
    hook.on_key_down(Key::kp_1);
    EXPECT_EQ(first.pages.events().size(), 1u);
    EXPECT_TRUE(second.pages.events().empty());
}

// Auto-repeat rebuilt from presses and releases, on a hand-driven clock.
class KeyRepeatTest : public ::testing::Test {
protected:
    using ms = std::chrono::milliseconds;
    KeyRepeat::Clock::time_point at(int millis) const { return t0_ + ms(millis); }
    // Every repeat due by `millis`.
    std::vector<std::uint32_t> repeats_until(int millis)
    {
        std::vector<std::uint32_t> out;
        // Each take_due call hands back one repeat, so a late look collects every repeat missed
        // since the last one.
        while (const auto key = repeat_.take_due(at(millis))) {
            out.push_back(*key);
        }
        return out;
    }

    KeyRepeat::Clock::time_point t0_ = KeyRepeat::Clock::now();
    // A key pressed at 0 is due at 500, then 530, 560 and so on.
    KeyRepeat repeat_{{.enabled = true, .delay = ms(500), .interval = ms(30)}};
};

TEST_F(KeyRepeatTest, HeldKeyRepeatsAfterTheDelayAtTheInterval)
{
    repeat_.press(79, true, at(0));
    EXPECT_TRUE(repeats_until(499).empty());
    EXPECT_EQ(repeats_until(500), (std::vector<std::uint32_t>{79}));
    // The repeat of 500 was already taken, so only those of 530 and 560 are left.
    EXPECT_EQ(repeats_until(560), (std::vector<std::uint32_t>{79, 79}));
    repeat_.release(79);
    EXPECT_TRUE(repeats_until(2000).empty());
    EXPECT_FALSE(repeat_.next_due());
}

TEST_F(KeyRepeatTest, NewestRepeatingKeyTakesOver)
{
    repeat_.press(79, true, at(0));
    repeat_.press(80, true, at(400));
    // Key 79 alone would have been due at 500, so silence up to 899 shows that the second press
    // cancelled it. Key 80 starts its own full delay: 400 + 500 = 900.
    EXPECT_TRUE(repeats_until(899).empty());
    EXPECT_EQ(repeats_until(900), (std::vector<std::uint32_t>{80}));
    repeat_.release(79);  // the older key's release does not stop the newer one
    EXPECT_EQ(repeats_until(930), (std::vector<std::uint32_t>{80}));
}

TEST_F(KeyRepeatTest, ModifierPressLeavesTheRepeatRunning)
{
    repeat_.press(79, true, at(0));
    // A press marked as not repeating must neither replace key 79 nor restart its delay, so the
    // repeat still falls at 500.
    repeat_.press(64, false, at(100));  // Alt: does not repeat
    EXPECT_EQ(repeats_until(500), (std::vector<std::uint32_t>{79}));
}

TEST_F(KeyRepeatTest, RepeatSwitchedOffOrKeyWithoutRepeat)
{
    repeat_.press(104, false, at(0));
    EXPECT_TRUE(repeats_until(5000).empty());
    // With repeat switched off in the settings, even a key marked as repeating gives nothing.
    repeat_.set_settings({.enabled = false, .delay = ms(500), .interval = ms(30)});
    repeat_.press(79, true, at(0));
    EXPECT_TRUE(repeats_until(5000).empty());
}

}  // namespace
}  // namespace varnel
