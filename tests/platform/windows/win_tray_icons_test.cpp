// SPDX-License-Identifier: MIT
// Tray icons through the system's own tray (Wine's, here): added, changed, clicked through the
// version-4 callback messages the tray sends, their menus picked with the keyboard, added again
// when the taskbar is made anew, and removed when the icon or the host goes.
#include "native_ui/win_tray_icons.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_ui_thread.hpp"
#include "win_input_support.hpp"

namespace varnel::win {
namespace {

// Whether the tray knows icon `id` of `hwnd`: it accepts a change only for an icon it holds.
bool in_tray(HWND hwnd, UINT id)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = id;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"probe");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

struct Click {
    TrayButton button;
    std::int32_t x;
    std::int32_t y;
    bool operator==(const Click&) const = default;
};

class WinTrayIcons : public testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

    TrayView view(std::string id)
    {
        TrayView v;
        v.id = std::move(id);
        v.tooltip = "Varnel is running";
        v.icon = std::make_shared<RgbaImage>(RgbaImage{2, 2, std::vector<std::uint8_t>(16, 255)});
        return v;
    }

    TrayCallbacks callbacks()
    {
        return TrayCallbacks{
            .on_click = [this](TrayButton button, std::int32_t x, std::int32_t y) { clicks.push_back({button, x, y}); },
            .on_menu_activate = [this](std::uint64_t node) { picked.push_back(node); },
        };
    }

    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        return test::pump_until(
            [&] {
                ui.run_all();
                return done();
            },
            limit);
    }

    void notify(UINT id, UINT event, int x, int y)
    {
        SendMessageW(host.window(), kTrayCallbackMessage, MAKEWPARAM(x, y), MAKELPARAM(event, id));
    }

    FakeUi ui;
    WinTrayHost host{[this](std::function<void()> fn) { ui.post(std::move(fn)); }};
    std::vector<Click> clicks;
    std::vector<std::uint64_t> picked;
};

TEST_F(WinTrayIcons, AddedChangedHiddenAndRemoved)
{
    auto icon = host.create(view("one"), callbacks());
    ASSERT_TRUE(icon) << icon.error();
    ASSERT_NE(host.window(), nullptr);
    EXPECT_TRUE(in_tray(host.window(), 1));
    auto second = host.create(view("two"), callbacks());
    ASSERT_TRUE(second);
    EXPECT_TRUE(in_tray(host.window(), 2)) << "each icon has an id of its own";

    TrayView changed = view("one");
    changed.tooltip = "Paused";
    changed.icon = std::make_shared<RgbaImage>(RgbaImage{1, 1, {10, 20, 30, 255}});
    (*icon)->update(changed);
    changed.visible = false;
    (*icon)->update(changed);
    EXPECT_TRUE(in_tray(host.window(), 1)) << "a hidden icon is still the tray's";

    icon->reset();
    EXPECT_FALSE(in_tray(host.window(), 1));
    EXPECT_TRUE(in_tray(host.window(), 2));
}

TEST_F(WinTrayIcons, ClicksReportButtonAndScreenPosition)
{
    auto icon = host.create(view("one"), callbacks());
    ASSERT_TRUE(icon);
    notify(1, WM_LBUTTONUP, 300, 700);
    notify(1, WM_MBUTTONUP, 310, 710);
    // Negative coordinates: a monitor left of the primary one.
    notify(1, WM_LBUTTONUP, -40, 20);
    notify(1, WM_MOUSEMOVE, 1, 1);
    notify(7, WM_LBUTTONUP, 1, 1);  // no such icon
    ASSERT_TRUE(settle([&] { return clicks.size() >= 3; }));
    EXPECT_EQ(clicks, (std::vector<Click>{{TrayButton::left, 300, 700},
                                         {TrayButton::middle, 310, 710},
                                         {TrayButton::left, -40, 20}}));
}

// The tray's window is hidden, so the menu it owns gets no keyboard here (Wine gives keys to the
// window with the X focus); the item is clicked with the mouse, as a user would, from a timer that
// runs inside the menu's loop. A menu still open after that is closed so that a failure cannot hang.
int g_item_to_click = -1;

void CALLBACK click_item(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    HWND popup = FindWindowW(L"#32768", nullptr);
    HMENU menu = popup != nullptr ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
    RECT item{};
    if (menu == nullptr || !GetMenuItemRect(nullptr, menu, static_cast<UINT>(g_item_to_click), &item)) {
        EndMenu();
        return;
    }
    const int width = GetSystemMetrics(SM_CXSCREEN) - 1;
    const int height = GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT inputs[3] = {};
    for (auto& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = ((item.left + item.right) / 2) * 65535 / width;
        input.mi.dy = ((item.top + item.bottom) / 2) * 65535 / height;
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    inputs[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(3, inputs, sizeof(INPUT));
    SetTimer(nullptr, 0, 4000, [](HWND, UINT, UINT_PTR again, DWORD) {
        KillTimer(nullptr, again);
        EndMenu();
    });
}

void click_item_once_open(int index)
{
    g_item_to_click = index;
    SetTimer(nullptr, 0, 500, &click_item);
}

MenuEntry item(std::uint64_t node, std::string text)
{
    MenuEntry entry;
    entry.node = node;
    entry.text = std::move(text);
    return entry;
}

TEST_F(WinTrayIcons, MenuOnRightClickAndOnLeftClickWhenAsked)
{
    TrayView with_menu = view("one");
    with_menu.menu = std::vector<MenuEntry>{item(11, "Show"), item(12, "Quit")};
    with_menu.menu_on_left_click = false;
    auto icon = host.create(with_menu, callbacks());
    ASSERT_TRUE(icon);
    click_item_once_open(1);
    notify(1, WM_CONTEXTMENU, 200, 200);  // returns once the menu has closed
    ASSERT_TRUE(settle([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::uint64_t>{12});
    EXPECT_TRUE(clicks.empty());

    with_menu.menu_on_left_click = true;
    (*icon)->update(with_menu);
    click_item_once_open(0);
    notify(1, WM_LBUTTONUP, 50, 60);
    ASSERT_TRUE(settle([&] { return picked.size() == 2 && !clicks.empty(); }));
    EXPECT_EQ(picked.back(), 11U);
    EXPECT_EQ(clicks, (std::vector<Click>{{TrayButton::left, 50, 60}}));
}

TEST_F(WinTrayIcons, AddedAgainWhenTheTaskbarIsMadeAnew)
{
    auto icon = host.create(view("one"), callbacks());
    ASSERT_TRUE(icon);
    // As if Explorer had restarted: the new taskbar knows no icon until we add ours again.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = host.window();
    data.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(in_tray(host.window(), 1));
    SendMessageW(host.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(in_tray(host.window(), 1));
}

TEST_F(WinTrayIcons, TheHostGoingTakesEveryIconOut)
{
    auto outliving = [&] {
        WinTrayHost short_lived{[this](std::function<void()> fn) { ui.post(std::move(fn)); }};
        auto icon = short_lived.create(view("one"), callbacks());
        EXPECT_TRUE(icon);
        EXPECT_TRUE(in_tray(short_lived.window(), 1));
        HWND window = short_lived.window();
        return std::pair{std::move(icon).value(), window};
    }();
    // The window is gone, and with it the icon; the icon object itself may still be destroyed.
    EXPECT_FALSE(IsWindow(outliving.second));
    EXPECT_FALSE(in_tray(outliving.second, 1));
    outliving.first.reset();
}

TEST(TrayNotification, VersionFourPacking)
{
    const auto note = read_tray_notification(MAKEWPARAM(static_cast<WORD>(-5), 900), MAKELPARAM(WM_CONTEXTMENU, 3));
    EXPECT_EQ(note.event, static_cast<UINT>(WM_CONTEXTMENU));
    EXPECT_EQ(note.id, 3U);
    EXPECT_EQ(note.at.x, -5);
    EXPECT_EQ(note.at.y, 900);
}

}  // namespace
}  // namespace varnel::win
