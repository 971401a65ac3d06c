// SPDX-License-Identifier: MIT
// gtest first: the X11 headers define macros (None, Bool) that break its templates.
#include <gtest/gtest.h>

#include "input/x11_key_source.hpp"

#include <dirent.h>

#include <fstream>
#include <thread>

#include "input/x11_keys.hpp"
#include "input_x11_support.hpp"

namespace varnel {
namespace {

using testing::Collected;
using testing::xdotool;

// Checks key recognition at two levels. The table rows call key_from_keysym directly, once per
// NumLock state and without a server. The fixture tests start an X11KeySource, type with xdotool
// and read the keys its callback pushed into keys_. Since those come from the listener's thread, a
// test calls settle() before comparing, which types a marker key and waits for it.
struct KeysymCase {
    const char* name;
    // What the key gives at its first level, without NumLock: XK_KP_Home for the keypad's 7, which
    // must become kp_7 with NumLock on and other with it off.
    KeySym level0;
    Key numlock_on;
    Key numlock_off;
};

class InputKeysymTest : public ::testing::TestWithParam<KeysymCase> {};

TEST_P(InputKeysymTest, Maps)
{
    const auto& c = GetParam();
    EXPECT_EQ(x11::key_from_keysym(c.level0, true), c.numlock_on);
    EXPECT_EQ(x11::key_from_keysym(c.level0, false), c.numlock_off);
}

INSTANTIATE_TEST_SUITE_P(
    InputKeysyms, InputKeysymTest,
    ::testing::Values(KeysymCase{"Keypad7", XK_KP_Home, Key::kp_7, Key::other},
                      KeysymCase{"Keypad0", XK_KP_Insert, Key::kp_0, Key::other},
                      KeysymCase{"Keypad3", XK_KP_Next, Key::kp_3, Key::other},
                      KeysymCase{"Keypad5", XK_KP_Begin, Key::kp_5, Key::other},
                      KeysymCase{"KeypadDecimal", XK_KP_Delete, Key::kp_decimal, Key::other},
                      KeysymCase{"DigitAtFirstLevel", XK_KP_4, Key::kp_4, Key::kp_4},
                      KeysymCase{"Divide", XK_KP_Divide, Key::kp_divide, Key::kp_divide},
                      KeysymCase{"Multiply", XK_KP_Multiply, Key::kp_multiply, Key::kp_multiply},
                      KeysymCase{"Add", XK_KP_Add, Key::kp_add, Key::kp_add},
                      KeysymCase{"Subtract", XK_KP_Subtract, Key::kp_subtract, Key::kp_subtract},
                      KeysymCase{"Separator", XK_KP_Separator, Key::kp_separator, Key::kp_separator},
                      KeysymCase{"KeypadEnter", XK_KP_Enter, Key::kp_enter, Key::kp_enter},
                      KeysymCase{"MainEnter", XK_Return, Key::enter, Key::enter},
                      KeysymCase{"MainRowSeven", XK_7, Key::other, Key::other},
                      KeysymCase{"Home", XK_Home, Key::other, Key::other}),
    [](const ::testing::TestParamInfo<KeysymCase>& row) { return std::string(row.param.name); });

class InputKeySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VARNEL_REQUIRE_DISPLAY();
        ASSERT_TRUE(source_.start([this](Key key) { keys_.push(key); }));
        display_.set_numlock(true);
    }
    // gtest calls this even when SetUp skipped the test, hence the second look at the display.
    void TearDown() override
    {
        if (testing::have_display()) {
            display_.set_numlock(false);
        }
    }

    // Only the keys the listener tells apart; modifiers and the like come as `other`.
    std::vector<Key> keypad_keys()
    {
        std::vector<Key> out;
        for (Key k : keys_.snapshot()) {
            if (k != Key::other) {
                out.push_back(k);
            }
        }
        return out;
    }
    // Presses a marker key and waits until the listener has seen it, so everything typed before
    // it has been seen too.
    void settle()
    {
        // The marker must not already be the last keypad key, or the loop would end on the old
        // one.
        xdotool("key KP_Divide");
        for (int i = 0; i < 100; ++i) {
            const auto keys = keypad_keys();
            if (!keys.empty() && keys.back() == Key::kp_divide) {
                return;
            }
            // Asks for one key more than there are now, so it wakes on the next arrival or after
            // 50 ms; 100 rounds give about five seconds in all.
            keys_.wait_for(keys_.snapshot().size() + 1, std::chrono::milliseconds(50));
        }
        FAIL() << "the listener never saw the marker key";
    }

    testing::TestDisplay display_;
    Collected<Key> keys_;
    // Declared after keys_ so that it is destroyed first: its callback pushes into keys_.
    X11KeySource source_;
};

TEST_F(InputKeySourceTest, KeypadKeysAreToldApartFromTheMainKeys)
{
    xdotool("key KP_Enter Return KP_7 7 KP_Multiply KP_Add KP_Subtract KP_Decimal");
    settle();
    // The main-row 7 was typed too but comes as other and is filtered out; the closing kp_divide
    // is the marker from settle().
    EXPECT_EQ(keypad_keys(), (std::vector<Key>{Key::kp_enter, Key::enter, Key::kp_7, Key::kp_multiply, Key::kp_add,
                                               Key::kp_subtract, Key::kp_decimal, Key::kp_divide}));
}

TEST_F(InputKeySourceTest, NumLockOffTurnsDigitsIntoNavigation)
{
    display_.set_numlock(false);
    xdotool("key KP_Home KP_Delete KP_Enter");
    settle();
    // With NumLock off, Home and Delete come as other, so just Enter and the marker are left.
    EXPECT_EQ(keypad_keys(), (std::vector<Key>{Key::kp_enter, Key::kp_divide}));
}

TEST_F(InputKeySourceTest, HeldKeyRepeatsLikeTheKeyboard)
{
    // With a 200 ms delay and a 50 ms interval, the press and three repeats take about 300 ms,
    // well inside the three-second limit below.
    XkbSetAutoRepeatRate(display_.get(), XkbUseCoreKbd, 200, 50);
    XSync(display_.get(), False);
    xdotool("keydown KP_1");
    const auto held = keys_.wait_for(4, std::chrono::seconds(3));
    xdotool("keyup KP_1");
    XkbSetAutoRepeatRate(display_.get(), XkbUseCoreKbd, 660, 40);
    XSync(display_.get(), False);
    std::size_t ones = 0;
    for (Key k : held) {
        ones += k == Key::kp_1 ? 1 : 0;
    }
    EXPECT_GE(ones, 3u) << "a press and its repeats";

    // Released: the repeat stops.
    settle();
    // Counted after settle(), so the marker is included and cannot pass for a late repeat.
    const auto count = keypad_keys().size();
    keys_.wait_for(count + 3, std::chrono::milliseconds(400));
    EXPECT_EQ(keypad_keys().size(), count);
}

TEST_F(InputKeySourceTest, ListenerThreadCarriesItsName)
{
    bool found = false;
    DIR* tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    // Each thread has a directory here with its name in comm. Linux keeps at most 15 characters of
    // a thread name, and this one fits.
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        found = found || name == "varnel-kbhook";
    }
    closedir(tasks);
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace varnel
