// SPDX-License-Identifier: MIT
// Win32 menus made from the core's entries: accelerators, what each item shows, menu bars and
// their accelerators in a real window, pop-up menus picked with the keyboard (SendInput).
#include "native_ui/win_menus.hpp"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_ui_thread.hpp"
#include "native_ui/win_accelerators.hpp"
#include "win_input_support.hpp"

namespace varnel::win {
namespace {

// `flags` leaves out FVIRTKEY, which the test adds for every row. `flags` and `key` count only
// when `has_entry` is true; `label` is checked in every row.
struct AcceleratorCase {
    const char* name;
    const char* accelerator;
    bool has_entry;
    BYTE flags;
    WORD key;
    const wchar_t* label;
};

class Accelerators : public testing::TestWithParam<AcceleratorCase> {};

TEST_P(Accelerators, EntryAndLabel)
{
    const auto& c = GetParam();
    const auto entry = accelerator_entry(c.accelerator, 7);
    // A mismatch stops here. A row that expects no entry skips the block below and goes on to its
    // label.
    ASSERT_EQ(entry.has_value(), c.has_entry);
    if (entry) {
        EXPECT_EQ(entry->fVirt, static_cast<BYTE>(FVIRTKEY | c.flags));
        EXPECT_EQ(entry->key, c.key);
        // 7 is the command id passed in above; it must come back unchanged, as it is what
        // WM_COMMAND will carry.
        EXPECT_EQ(entry->cmd, 7);
    }
    // Outside the `if` on purpose: Super+K has no entry but still has a label to show.
    EXPECT_EQ(accelerator_label(c.accelerator), c.label);
}

const AcceleratorCase kAccelerators[] = {
    {"ctrl_shift_letter", "Ctrl+Shift+O", true, FCONTROL | FSHIFT, 'O', L"Ctrl+Shift+O"},
    {"function_key", "F5", true, 0, VK_F5, L"F5"},
    {"f24", "F24", true, 0, VK_F24, L"F24"},
    {"alt_enter", "Alt+Enter", true, FALT, VK_RETURN, L"Alt+Enter"},
    {"digit", "Ctrl+1", true, FCONTROL, '1', L"Ctrl+1"},
    {"plus", "Ctrl+Plus", true, FCONTROL, VK_OEM_PLUS, L"Ctrl++"},
    {"page_up", "Ctrl+PageUp", true, FCONTROL, VK_PRIOR, L"Ctrl+PgUp"},
    {"escape", "Shift+Escape", true, FSHIFT, VK_ESCAPE, L"Shift+Esc"},
    {"backslash", "Ctrl+Backslash", true, FCONTROL, VK_OEM_5, L"Ctrl+\\"},
    // Accelerator tables have no Windows-key flag: shown, not bound.
    {"super", "Super+K", false, 0, 0, L"Win+K"},
    {"none", "", false, 0, 0, L""},
};

INSTANTIATE_TEST_SUITE_P(Table, Accelerators, testing::ValuesIn(kAccelerators),
                         [](const testing::TestParamInfo<AcceleratorCase>& row) { return std::string(row.param.name); });

// Leaves `kind` at its default, so a check item is made by changing the result. `node` is the
// number an activation reports.
MenuEntry item(std::uint64_t node, std::string text, std::string accelerator = {}, bool enabled = true)
{
    MenuEntry entry;
    entry.node = node;
    entry.text = std::move(text);
    entry.accelerator = std::move(accelerator);
    entry.enabled = enabled;
    return entry;
}

// Sets no node: a submenu opens and is not itself activated. A disabled one also takes its
// children out of the accelerators, whatever their own `enabled` says.
MenuEntry submenu(std::string text, std::vector<MenuEntry> children, bool enabled = true)
{
    MenuEntry entry;
    entry.kind = MenuEntryKind::submenu;
    entry.text = std::move(text);
    entry.children = std::move(children);
    entry.enabled = enabled;
    return entry;
}

// Asks by position, since separators and submenus have no command id to ask by. The buffer starts
// out zeroed, so a position that does not exist gives an empty string; text past 127 characters is
// cut.
std::wstring text_at(HMENU menu, UINT position)
{
    wchar_t text[128] = {};
    GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return text;
}

// Only the fields named in `fMask` are filled in, so a test that looks at another one must add its
// flag here. If the call fails, those fields stay zero, which reads as no state, no submenu and no
// bitmap.
MENUITEMINFOW info_at(HMENU menu, UINT position)
{
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_BITMAP;
    GetMenuItemInfoW(menu, position, TRUE, &info);
    return info;
}

class WinMenus : public testing::Test {
protected:
    // Entry pictures are turned into menu bitmaps through WIC, which needs COM on this thread.
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
};

TEST_F(WinMenus, ItemsShowTextStateIconsAndAccelerators)
{
    MenuEntry check = item(2, "Mute");
    check.kind = MenuEntryKind::check;
    check.checked = true;
    MenuEntry with_icon = item(5, "Pictured");
    // 2 x 2 pixels at four bytes each: 16 bytes, so the picture is complete and a bitmap can be
    // made of it.
    with_icon.icon = std::make_shared<RgbaImage>(RgbaImage{2, 2, std::vector<std::uint8_t>(16, 200)});
    MenuEntry separator;
    separator.kind = MenuEntryKind::separator;
    const std::vector<MenuEntry> entries{
        item(1, "Open & save", "Ctrl+O"),
        check,
        separator,
        submenu("More", {item(3, "Off", "Ctrl+J", false), with_icon}),
        submenu("Closed", {item(4, "Inside", "Ctrl+I")}, false),
    };
    auto built = BuiltMenu::build(entries, BuiltMenu::Kind::popup, 16);
    ASSERT_TRUE(built) << built.error();
    HMENU menu = built->handle();
    ASSERT_EQ(GetMenuItemCount(menu), 5);
    // '&' is shown, not a mnemonic mark; the accelerator follows a tab.
    EXPECT_EQ(text_at(menu, 0), L"Open && save\tCtrl+O");
    EXPECT_TRUE(info_at(menu, 1).fState & MFS_CHECKED);
    EXPECT_TRUE(info_at(menu, 2).fType & MFT_SEPARATOR);
    HMENU more = info_at(menu, 3).hSubMenu;
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(info_at(more, 0).fState & MFS_DISABLED);
    EXPECT_NE(info_at(more, 1).hbmpItem, nullptr);
    EXPECT_TRUE(info_at(menu, 4).fState & MFS_DISABLED);
    // Each activatable item's id leads back to its node.
    EXPECT_EQ(built->node(info_at(menu, 0).wID), 1U);
    EXPECT_EQ(built->node(info_at(more, 1).wID), 5U);
    // 0 must not belong to an item: TrackPopupMenu, when asked to return the choice, gives 0 for a
    // menu closed without one.
    EXPECT_FALSE(built->node(0));
    // Only what can be chosen has a working accelerator: not the disabled item, nor one in a
    // disabled submenu.
    ASSERT_EQ(built->accelerators().size(), 1U);
    EXPECT_EQ(built->accelerators()[0].key, 'O');
}

// A visible top-level window in front, which records the keys it gets.
class TestWindow {
public:
    TestWindow()
    {
        // Every test makes a window, but a class name can be registered only once in a process;
        // the static local runs this the first time only.
        static const ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &TestWindow::proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VarnelMenuTestWindow";
            return RegisterClassExW(&wc);
        }();
        (void)atom;
        hwnd = CreateWindowExW(0, L"VarnelMenuTestWindow", L"menus", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        // CreateWindowExW sends messages before it returns, so `proc` runs while this is still
        // unset and has to cope with null. The window keeps the object's address from here on,
        // which is why the class cannot be copied.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        // SendInput types into whatever window is in front, so the tests wait for this one. The
        // wait ends after five seconds either way; a test that depends on it checks again.
        test::pump_until([&] { return GetForegroundWindow() == hwnd; });
    }
    ~TestWindow() { DestroyWindow(hwnd); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd = nullptr;
    std::vector<WPARAM> keys;

private:
    // Records only WM_KEYDOWN messages that are really dispatched to the window. A key that
    // TranslateAcceleratorW turned into a command is not dispatched, so its absence from `keys`
    // shows that the accelerator took it.
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_KEYDOWN) {
            if (auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
                self->keys.push_back(wparam);
            }
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
};

// The defaulted comparison lets the tests compare whole vectors, which also catches extra or
// repeated activations.
struct Activation {
    std::uint64_t node;
    std::string window;
    bool operator==(const Activation&) const = default;
};

class WinMenuPresenterTest : public WinMenus {
protected:
    WinMenuPresenterTest()
    {
        presenter.set_on_activate([this](std::uint64_t node, std::string_view label) {
            // The label is copied, as the view need not stay valid after the callback.
            activations.push_back({node, std::string(label)});
        });
    }

    // Pumps messages and runs posted work until `done` or the limit.
    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        // The presenter hands its work to `ui`, which runs nothing by itself. Running the queue
        // inside the condition means that each round does the posted work first and then looks at
        // its effect; with plain `pump_until` that work would never run.
        return test::pump_until(
            [&] {
                ui.run_all();
                return done();
            },
            limit);
    }

    // The order matters: members are destroyed in reverse, so the presenter goes first, while the
    // window, the queue and the list that its callbacks use still exist.
    TestWindow window;
    FakeUi ui;
    std::vector<Activation> activations;
    // Only the label "w" has a window. Any other gives a null handle, which is how the tests ask
    // for a window that is gone.
    WinMenuPresenter presenter{[this](std::string_view label) { return label == "w" ? window.hwnd : HWND{}; },
                               [this](std::function<void()> fn) { ui.post(std::move(fn)); }};
};

TEST_F(WinMenuPresenterTest, MenuBarFollowsChangesAndGoesAway)
{
    ASSERT_TRUE(presenter.set_window_menu("w", std::vector<MenuEntry>{submenu("Tools", {item(1, "Refresh")})}));
    HMENU bar = GetMenu(window.hwnd);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(text_at(bar, 0), L"Tools");
    // A change of text builds the bar again; what the window shows follows.
    ASSERT_TRUE(presenter.set_window_menu("w", std::vector<MenuEntry>{submenu("Tools", {item(1, "Reload")}),
                                                                      item(2, "About")}));
    // Fetched again, as the bar was rebuilt and the earlier handle may no longer be valid.
    bar = GetMenu(window.hwnd);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(text_at(GetSubMenu(bar, 0), 0), L"Reload");
    // A click on the bar's item comes as WM_COMMAND; it reports the node and the window.
    const UINT about = GetMenuItemID(bar, 1);
    // A zero high word and a zero LPARAM mark the command as coming from a menu.
    // `TestWindow::proc` does nothing with WM_COMMAND, so the report can only come from the
    // presenter.
    SendMessageW(window.hwnd, WM_COMMAND, MAKEWPARAM(about, 0), 0);
    ASSERT_TRUE(settle([&] { return !activations.empty(); }));
    EXPECT_EQ(activations, (std::vector<Activation>{{2, "w"}}));

    ASSERT_TRUE(presenter.set_window_menu("w", std::nullopt));
    EXPECT_EQ(GetMenu(window.hwnd), nullptr);
    // Even taking a menu away fails when the label has no window.
    EXPECT_FALSE(presenter.set_window_menu("gone", std::nullopt));
}

TEST_F(WinMenuPresenterTest, AcceleratorsWorkWhileTheWindowHasTheFocus)
{
    ASSERT_TRUE(presenter.set_window_menu(
        "w", std::vector<MenuEntry>{submenu("Tools", {item(1, "Refresh", "Ctrl+K"), item(2, "Off", "Ctrl+J", false)})}));
    // Otherwise the keys sent next would go to another program.
    ASSERT_EQ(GetForegroundWindow(), window.hwnd);
    // Ctrl stays down over both letters. J goes first, so once K's activation has arrived, J has
    // been dealt with too.
    test::send_keys({{VK_CONTROL}, {'J'}, {'J', false, true}, {'K'}, {'K', false, true}, {VK_CONTROL, false, true}});
    ASSERT_TRUE(settle([&] { return !activations.empty(); }));
    // The condition never holds, so this pumps for the full 300 ms and gives a late or second
    // activation time to show up.
    settle([] { return false; }, std::chrono::milliseconds(300));
    // The disabled item's key did nothing; the accelerator's key never reached the window.
    EXPECT_EQ(activations, (std::vector<Activation>{{1, "w"}}));
    EXPECT_EQ(std::count(window.keys.begin(), window.keys.end(), 'K'), 0);
    // A disabled item has no accelerator, so its key arrives at the window like any other, once.
    EXPECT_EQ(std::count(window.keys.begin(), window.keys.end(), 'J'), 1);
}

TEST_F(WinMenuPresenterTest, EditCommandTypesItsKeyWhichIsNoAccelerator)
{
    // Even with Ctrl+C bound in the bar, "copy" reaches the window as Ctrl+C and activates nothing.
    ASSERT_TRUE(presenter.set_window_menu("w", std::vector<MenuEntry>{submenu("Edit", {item(1, "Copy", "Ctrl+C")})}));
    presenter.run_edit_command("w", "copy");
    // Waits for the key itself, since success leaves no activation to wait for.
    ASSERT_TRUE(settle([&] { return std::count(window.keys.begin(), window.keys.end(), 'C') > 0; }));
    EXPECT_TRUE(activations.empty());
    // An unknown command and an unknown window have no result to check; the calls just have to
    // return.
    presenter.run_edit_command("w", "no-such-command");
    presenter.run_edit_command("gone", "paste");
}

// Ends a menu left open (a key that never arrived) so that a failing test does not hang.
void CALLBACK end_menu(HWND, UINT, UINT_PTR timer, DWORD)
{
    // A timer keeps firing until it is killed, so this makes it fire once. The menu's own loop
    // dispatches WM_TIMER, which is how this gets to run while the menu is open.
    KillTimer(nullptr, timer);
    EndMenu();
}

TEST_F(WinMenuPresenterTest, PopupItemPickedWithTheKeyboardReportsItsNode)
{
    const std::vector<MenuEntry> entries{item(1, "First"), item(2, "Middle"), item(3, "Last")};
    // The call only posts the menu to `ui`; it opens when `settle` first runs the queue.
    ASSERT_TRUE(presenter.popup("w", entries, MenuPoint{20, 30}));
    EXPECT_TRUE(activations.empty()) << "the menu shows from the queue, after the call";
    // Typed before the menu opens: its loop reads them from the queue.
    test::send_keys({{VK_DOWN}, {VK_DOWN, false, true}, {VK_DOWN}, {VK_DOWN, false, true}, {VK_RETURN},
                     {VK_RETURN, false, true}});
    // Without a window, SetTimer ignores the id given and makes a new one, which `end_menu`
    // receives as `timer`. An open menu keeps `run_all` from returning, so `settle` cannot look at
    // its own limit meanwhile; the timer, at five seconds, has to close the menu for it.
    SetTimer(nullptr, 0, 5000, &end_menu);
    ASSERT_TRUE(settle([&] { return !activations.empty(); }, std::chrono::seconds(8)));
    // The first Down selects "First", the second "Middle", and Enter picks that: node 2.
    EXPECT_EQ(activations, (std::vector<Activation>{{2, "w"}}));
}

TEST_F(WinMenuPresenterTest, PopupNeedsAVisibleWindow)
{
    // Both refusals come back from the call itself, before anything is posted, so no `settle` is
    // needed.
    EXPECT_EQ(presenter.popup("gone", {item(1, "A")}, std::nullopt).error(), "window not found");
    ShowWindow(window.hwnd, SW_HIDE);
    EXPECT_EQ(presenter.popup("w", {item(1, "A")}, std::nullopt).error(), "cannot show a menu over a hidden window");
}

}  // namespace
}  // namespace varnel::win
