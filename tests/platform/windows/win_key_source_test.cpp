// SPDX-License-Identifier: MIT
#include "input/win_key_source.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "input/win_keys.hpp"
#include "win_input_support.hpp"

namespace varnel {
namespace {

using test::KeyStroke;

// The code alone does not identify a key: both Enter keys report VK_RETURN, and only `extended`
// tells the keypad's from the main one.
struct VkCase {
    const char* name;
    std::uint32_t vk;
    bool extended;
    Key key;
};

class WinKeyTable : public ::testing::TestWithParam<VkCase> {};

TEST_P(WinKeyTable, VirtualKeyMapsToTheListenerKey)
{
    EXPECT_EQ(win::key_from_vk(GetParam().vk, GetParam().extended), GetParam().key);
}

// With NumLock off the keypad digits and decimal report navigation codes, which mean nothing here.
const VkCase kVkCases[] = {
    {"Numpad0", VK_NUMPAD0, false, Key::kp_0},   {"Numpad9", VK_NUMPAD9, false, Key::kp_9},
    {"KeypadEnter", VK_RETURN, true, Key::kp_enter}, {"MainEnter", VK_RETURN, false, Key::enter},
    {"Multiply", VK_MULTIPLY, false, Key::kp_multiply}, {"Add", VK_ADD, false, Key::kp_add},
    {"Separator", VK_SEPARATOR, false, Key::kp_separator}, {"Subtract", VK_SUBTRACT, false, Key::kp_subtract},
    {"Decimal", VK_DECIMAL, false, Key::kp_decimal}, {"Divide", VK_DIVIDE, false, Key::kp_divide},
    {"NumLockOffSeven", VK_HOME, false, Key::other}, {"NumLockOffDecimal", VK_DELETE, false, Key::other},
    {"MainRowSeven", '7', false, Key::other},
};
// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, WinKeyTable, ::testing::ValuesIn(kVkCases),
                         [](const auto& row) { return std::string(row.param.name); });

// What a second low-level hook, installed before the listener's and so called after it, sees:
// the keys the listener passed on.
std::vector<DWORD>* g_passed_on = nullptr;

// Windows calls a low-level hook on the thread that installed it, while that thread pumps
// messages. So this runs inside `pump_until` on the test's own thread, and `passed_on_` needs no
// lock. Key-ups are not recorded.
LRESULT CALLBACK witness_hook(int code, WPARAM message, LPARAM data)
{
    if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && g_passed_on != nullptr) {
        g_passed_on->push_back(reinterpret_cast<const KBDLLHOOKSTRUCT*>(data)->vkCode);
    }
    return CallNextHookEx(nullptr, code, message, data);
}

class WinKeySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_passed_on = &passed_on_;
        // The hook installed last is called first, so this must come before `source_.start`. The
        // other way round, the witness would also see keys that the listener held back, and the
        // tests could not tell.
        witness_ = SetWindowsHookExW(WH_KEYBOARD_LL, witness_hook, GetModuleHandleW(nullptr), 0);
        ASSERT_NE(witness_, nullptr);
        // The lock here and in `keys()` lets the listener call back from a thread other than the
        // test's.
        auto started = source_.start([this](Key key) {
            std::lock_guard lock(mutex_);
            keys_.push_back(key);
        });
        ASSERT_TRUE(started) << started.error();
    }
    void TearDown() override
    {
        // The hook goes before the pointer is cleared; `passed_on_` lives until the fixture is
        // destroyed, after this.
        UnhookWindowsHookEx(witness_);
        g_passed_on = nullptr;
    }

    std::vector<Key> keys()
    {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    // Waits until the witness has seen `count` key-downs: every key has then passed the listener.
    bool wait_passed_on(std::size_t count)
    {
        // Without pumping, the witness would never be called and the count would not move. Gives
        // up after the default five seconds.
        return test::pump_until([&] { return passed_on_.size() >= count; });
    }

    std::mutex mutex_;
    std::vector<Key> keys_;
    std::vector<DWORD> passed_on_;
    HHOOK witness_ = nullptr;
    // Declared last, so destroyed first: the callback uses `mutex_` and `keys_`, which must
    // outlive the listener.
    WinKeySource source_;
};

TEST_F(WinKeySourceTest, KeypadKeysArriveInOrderAndAllKeysPassOn)
{
    test::tap(VK_NUMPAD7);
    test::tap(VK_RETURN, true);
    test::tap(VK_RETURN, false);
    test::tap(VK_HOME);  // keypad 7 with NumLock off
    test::tap('A');
    test::tap(VK_DIVIDE, true);
    test::tap(VK_DECIMAL);
    // Seven taps give seven key-downs.
    ASSERT_TRUE(wait_passed_on(7));
    EXPECT_EQ(passed_on_, (std::vector<DWORD>{VK_NUMPAD7, VK_RETURN, VK_RETURN, VK_HOME, 'A', VK_DIVIDE, VK_DECIMAL}));
    // Home and A map to `Key::other`, which is not reported: they are in the witness's list but
    // not here, leaving five of the seven.
    EXPECT_EQ(keys(), (std::vector<Key>{Key::kp_7, Key::kp_enter, Key::enter, Key::kp_divide, Key::kp_decimal}));
}

TEST_F(WinKeySourceTest, AutoRepeatAndAltHeldEachGiveAPress)
{
    // Auto-repeat as Windows delivers it: key-downs without key-ups in between.
    test::send_keys({{VK_NUMPAD3}, {VK_NUMPAD3}, {VK_NUMPAD3}, {VK_NUMPAD3, false, true}});
    // With Alt held the key comes as WM_SYSKEYDOWN.
    test::send_keys({{VK_MENU}, {VK_NUMPAD5}, {VK_NUMPAD5, false, true}, {VK_MENU, false, true}});
    // Three downs of keypad 3, then Alt and keypad 5, make five. Alt reaches the witness but gives
    // the listener no key.
    ASSERT_TRUE(wait_passed_on(5));
    EXPECT_EQ(passed_on_, (std::vector<DWORD>{VK_NUMPAD3, VK_NUMPAD3, VK_NUMPAD3, VK_MENU, VK_NUMPAD5}));
    EXPECT_EQ(keys(), (std::vector<Key>{Key::kp_3, Key::kp_3, Key::kp_3, Key::kp_5}));
}

TEST(WinKeySourceSingle, SecondListenerInOneProcessIsRefused)
{
    // `first` has to stay alive and started while `second` tries; the refusal depends on it.
    WinKeySource first;
    ASSERT_TRUE(first.start([](Key) {}));
    WinKeySource second;
    EXPECT_FALSE(second.start([](Key) {}));
}

}  // namespace
}  // namespace varnel
