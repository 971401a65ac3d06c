// SPDX-License-Identifier: MIT
#include "input/win_pointer_source.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

#include "input/win_key_source.hpp"
#include "win_input_support.hpp"

namespace varnel {
namespace {

using namespace std::chrono_literals;

struct SeenEvent {
    WPARAM message;
    POINT at;
};

// What a second low-level mouse hook, installed before the source's and so called after it, sees:
// the events the source passed on.
std::vector<SeenEvent>* g_seen = nullptr;

LRESULT CALLBACK witness_hook(int code, WPARAM message, LPARAM data)
{
    if (code == HC_ACTION && g_seen != nullptr) {
        g_seen->push_back({message, reinterpret_cast<const MSLLHOOKSTRUCT*>(data)->pt});
    }
    return CallNextHookEx(nullptr, code, message, data);
}

void send_mouse(const std::vector<DWORD>& flags)
{
    std::vector<INPUT> inputs;
    for (const DWORD flag : flags) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flag;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Absolute moves to the given pixels of the primary screen, all in one SendInput call.
void send_moves(const std::vector<POINT>& points)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    std::vector<INPUT> inputs;
    for (const POINT& point : points) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dx = static_cast<LONG>((point.x * 65535 + width / 2) / (width - 1));
        input.mi.dy = static_cast<LONG>((point.y * 65535 + height / 2) / (height - 1));
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Puts the primary-button setting back however a test ends. The setting outlives the process (it
// is the desktop's), so the fixture also clears it before and after every test: a test that died
// half-way leaves no swapped buttons to the next.
struct SwappedButtons {
    SwappedButtons() { SwapMouseButton(TRUE); }
    ~SwappedButtons() { SwapMouseButton(FALSE); }
};

// A window under the pointer that records the button messages it gets: what applications see,
// after the system applied the swap.
std::vector<UINT>* g_window_buttons = nullptr;

LRESULT CALLBACK recording_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (g_window_buttons != nullptr && (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
                                        message == WM_RBUTTONDOWN || message == WM_RBUTTONUP)) {
        g_window_buttons->push_back(message);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class WinPointerSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SwapMouseButton(FALSE);
        g_seen = &seen_;
        witness_ = SetWindowsHookExW(WH_MOUSE_LL, witness_hook, GetModuleHandleW(nullptr), 0);
        ASSERT_NE(witness_, nullptr);
        source_ = std::make_unique<WinPointerSource>();
    }
    void TearDown() override
    {
        source_.reset();
        UnhookWindowsHookEx(witness_);
        g_seen = nullptr;
        SwapMouseButton(FALSE);
    }

    std::size_t count_seen(std::initializer_list<WPARAM> messages) const
    {
        std::size_t count = 0;
        for (const auto& event : seen_) {
            for (const WPARAM message : messages) {
                count += event.message == message ? 1 : 0;
            }
        }
        return count;
    }
    // Waits until the witness has seen `count` button events: each has then passed the source.
    bool wait_buttons_passed_on(std::size_t count)
    {
        return test::pump_until([&] {
            return count_seen({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}) >= count;
        });
    }
    // Every state wait_right_button() has queued, then the one it returns once nothing is left.
    std::vector<bool> drain_button()
    {
        std::vector<bool> states;
        for (;;) {
            source_->wake();  // so that a call on an empty queue answers with the state at once
            const auto state = source_->wait_right_button();
            EXPECT_TRUE(state.has_value());
            states.push_back(state.value_or(false));
            if (states.size() > 1 && states.back() == states[states.size() - 2]) {
                return states;  // the queue alternates: a repeat is the wake's answer
            }
            if (states.size() > WinPointerSource::kMaxQueuedChanges + 2) {
                return states;
            }
        }
    }
    // Runs `wait` on another thread, then `then` here, then pumps this thread's messages until the
    // wait ends: the witness hook's part of the hook chain runs here, so this thread must not block.
    template <class Wait>
    auto pumped(Wait wait, const std::function<void()>& then = {})
    {
        auto done = std::async(std::launch::async, std::move(wait));
        if (then) {
            then();
        }
        if (!test::pump_until([&] { return done.wait_for(0s) == std::future_status::ready; }, 10s)) {
            ADD_FAILURE() << "the wait did not end";
            source_->wake();
        }
        return done.get();
    }
    std::optional<bool> next_button()
    {
        return pumped([this] { return source_->wait_right_button(); });
    }

    std::vector<SeenEvent> seen_;
    HHOOK witness_ = nullptr;
    std::unique_ptr<WinPointerSource> source_;
};

TEST_F(WinPointerSourceTest, EveryPressAndReleaseComesOutInOrderAndPassesOn)
{
    // Two quick clicks, both done before anyone asks: neither may be lost.
    send_mouse({MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP});
    ASSERT_TRUE(wait_buttons_passed_on(4));
    EXPECT_EQ(count_seen({WM_RBUTTONDOWN}), 2u);
    EXPECT_EQ(count_seen({WM_RBUTTONUP}), 2u);
    EXPECT_EQ(drain_button(), (std::vector<bool>{true, false, true, false, false}));
}

TEST_F(WinPointerSourceTest, OtherButtonsChangeNothing)
{
    send_mouse({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_LEFTUP,
                MOUSEEVENTF_RIGHTDOWN});
    ASSERT_TRUE(wait_buttons_passed_on(3));
    EXPECT_EQ(drain_button(), (std::vector<bool>{true, true}));
    send_mouse({MOUSEEVENTF_RIGHTUP});
    EXPECT_EQ(next_button(), false);
}

TEST_F(WinPointerSourceTest, WithButtonsSwappedThePhysicalRightButtonIsStillTheOne)
{
    // A window under the pointer, to see that the swap is in force for applications.
    WNDCLASSW wc{};
    wc.lpfnWndProc = recording_window;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VarnelTestButtons";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"buttons", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                                  200, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    std::vector<UINT> window_buttons;
    g_window_buttons = &window_buttons;
    send_moves({{250, 200}});
    ASSERT_TRUE(test::pump_until([&] { return count_seen({WM_MOUSEMOVE}) >= 1; }));

    {
        SwappedButtons swapped;
        ASSERT_TRUE(GetSystemMetrics(SM_SWAPBUTTON));
        // SendInput's button flags name physical buttons, as a mouse would report them.
        send_mouse({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP});
        ASSERT_TRUE(wait_buttons_passed_on(4));
        test::pump_until([&] { return window_buttons.size() >= 4; });
    }
    g_window_buttons = nullptr;
    DestroyWindow(window);
    EXPECT_FALSE(GetSystemMetrics(SM_SWAPBUTTON)) << "the swap was put back";

    // Windows gives applications the swapped buttons (the physical left one is their right);
    // Wine (8.0) does not apply the swap to window messages at all, so under Wine this test shows
    // only that the watcher follows the hook's messages and nothing logical. Which one ran is
    // recorded in the test's XML report.
    ASSERT_EQ(window_buttons.size(), 4u);
    const bool swap_applied = window_buttons.front() == WM_RBUTTONDOWN;
    RecordProperty("swap_applied_to_window_messages", swap_applied ? "yes" : "no (Wine)");
    if (swap_applied) {
        EXPECT_EQ(window_buttons, (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    }
    // The low-level hook's messages name the physical buttons, and the watcher reports the
    // physical right button only.
    EXPECT_EQ(count_seen({WM_RBUTTONDOWN, WM_RBUTTONUP}), 2u);
    EXPECT_EQ(drain_button(), (std::vector<bool>{true, false, false}));
}

TEST_F(WinPointerSourceTest, AWaitingWatcherWakesForAPressAndForWake)
{
    // The press most likely lands while the watcher waits; either order must give the press.
    EXPECT_EQ(pumped([this] { return source_->wait_right_button(); }, [] { send_mouse({MOUSEEVENTF_RIGHTDOWN}); }),
              true);
    auto woken = std::async(std::launch::async, [this] { return source_->wait_right_button(); });
    source_->wake();
    ASSERT_EQ(woken.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(woken.get(), true);  // still held
    send_mouse({MOUSEEVENTF_RIGHTUP});
    EXPECT_EQ(next_button(), false);
}

TEST_F(WinPointerSourceTest, ALongBurstKeepsTheNewestStateAndAlternates)
{
    std::vector<DWORD> burst;
    for (std::size_t i = 0; i < WinPointerSource::kMaxQueuedChanges * 2; ++i) {
        burst.push_back(i % 2 == 0 ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP);
    }
    burst.push_back(MOUSEEVENTF_RIGHTDOWN);
    send_mouse(burst);
    ASSERT_TRUE(wait_buttons_passed_on(burst.size()));
    const auto states = drain_button();
    ASSERT_LE(states.size(), WinPointerSource::kMaxQueuedChanges + 1);
    for (std::size_t i = 1; i + 1 < states.size(); ++i) {
        EXPECT_NE(states[i], states[i - 1]) << "at " << i;
    }
    EXPECT_TRUE(states.back());
    send_mouse({MOUSEEVENTF_RIGHTUP});
    EXPECT_EQ(next_button(), false);
}

TEST_F(WinPointerSourceTest, MovesCoalesceToTheNewestPosition)
{
    const PointerMove before = source_->last_move();
    std::vector<POINT> path;
    for (LONG i = 0; i < 40; ++i) {
        path.push_back({200 + i * 7, 150 + i * 3});
    }
    send_moves(path);
    ASSERT_TRUE(test::pump_until([&] { return count_seen({WM_MOUSEMOVE}) >= path.size(); }));
    const POINT last = seen_.back().at;

    // However many moves came in between, one look gives the newest position.
    const auto move = source_->wait_move(before.sequence, 5s);
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(move->x, last.x);
    EXPECT_EQ(move->y, last.y);
    EXPECT_GT(move->sequence, before.sequence);
    // Nothing new since: a wait for the next one ends by its limit, empty.
    EXPECT_FALSE(source_->wait_move(move->sequence, 50ms).has_value());

    // A waiter already blocked wakes for the next move.
    const auto woken = pumped([this, seen = move->sequence] { return source_->wait_move(seen, 10s); },
                              [] { send_moves({{640, 480}}); });
    ASSERT_TRUE(woken.has_value());
    ASSERT_TRUE(test::pump_until([&] { return seen_.back().at.x != last.x; }));
    EXPECT_EQ(woken->x, seen_.back().at.x);
    EXPECT_EQ(woken->y, seen_.back().at.y);
}

TEST(WinPointerSourceSingle, SecondSourceInOneProcessIsRefused)
{
    WinPointerSource first;
    EXPECT_THROW(WinPointerSource second, std::runtime_error);
}

std::size_t thread_count()
{
    std::size_t count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

TEST(WinInputHooks, KeyboardAndMouseShareOneHookThread)
{
    const std::size_t alone = thread_count();
    WinKeySource keys;
    std::promise<Key> key;
    ASSERT_TRUE(keys.start([&key, once = true](Key k) mutable {
        if (std::exchange(once, false)) {
            key.set_value(k);
        }
    }));
    const std::size_t with_keys = thread_count();
    EXPECT_EQ(with_keys, alone + 1);
    {
        WinPointerSource pointer;
        EXPECT_EQ(thread_count(), with_keys);
        // Both hooks answer on that one thread.
        send_mouse({MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP});
        EXPECT_EQ(pointer.wait_right_button(), true);
        EXPECT_EQ(pointer.wait_right_button(), false);
    }
    // The keyboard hook outlives the mouse hook's removal.
    test::tap(VK_NUMPAD4);
    auto got = key.get_future();
    ASSERT_TRUE(test::pump_until([&] { return got.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(got.get(), Key::kp_4);
}

}  // namespace
}  // namespace varnel
