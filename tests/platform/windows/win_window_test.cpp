// SPDX-License-Identifier: MIT
// The three windows as the shell makes them, without their webviews: styles read back from
// Windows, hidden at creation, sizes scaled by the DPI, click-through on and off, and the close
// handler deciding what a close does.

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "shell/app_config.hpp"
#include "webview/win_window.hpp"
#include "win_input_support.hpp"

namespace varnel::win {
namespace {

struct Expected {
    std::string_view label;
    bool caption;
    bool tool_window;
    bool overlay;  // layered from the start, never activated
};

constexpr Expected kExpected[] = {
    {kMainLabel, true, false, false},
    {kFeedLabel, false, true, true},
    {kAtAimLabel, false, true, true},
};

const WindowDefinition& definition_of(std::string_view label)
{
    for (const auto& definition : window_definitions()) {
        if (definition.label == label) {
            return definition;
        }
    }
    throw std::logic_error("no window " + std::string(label));
}

std::unique_ptr<WinWindow> make(std::string_view label)
{
    auto window = WinWindow::create(definition_of(label), nullptr);
    if (!window) {
        ADD_FAILURE() << window.error();
        return nullptr;
    }
    return std::move(*window);
}

LONG_PTR ex_style(const WinWindow& window)
{
    return GetWindowLongPtrW(window.hwnd(), GWL_EXSTYLE);
}

void pump()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A left click at screen point (x, y), as a user's would arrive.
void click_at(int x, int y)
{
    SetCursorPos(x, y);
    INPUT inputs[2]{};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

class WinWindowStyles : public testing::TestWithParam<Expected> {};

TEST_P(WinWindowStyles, AsTheTableSaysAndHidden)
{
    const Expected& expected = GetParam();
    const auto window = make(expected.label);
    ASSERT_TRUE(window);
    const LONG_PTR style = GetWindowLongPtrW(window->hwnd(), GWL_STYLE);
    const LONG_PTR ex = ex_style(*window);

    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, expected.caption);
    EXPECT_EQ((ex & WS_EX_TOOLWINDOW) != 0, expected.tool_window);
    EXPECT_NE(ex & WS_EX_TOPMOST, 0);
    EXPECT_EQ(ex & WS_EX_TRANSPARENT, 0) << "no window starts click-through";
    EXPECT_EQ((ex & WS_EX_LAYERED) != 0, expected.overlay);
    EXPECT_EQ((ex & WS_EX_NOACTIVATE) != 0, expected.overlay);
    EXPECT_FALSE(IsWindowVisible(window->hwnd()));
    const auto visible = window->is_visible();
    ASSERT_TRUE(visible);
    EXPECT_FALSE(*visible);

    // Client area: the logical size at the window's DPI.
    const auto& definition = definition_of(expected.label);
    const UINT dpi = GetDpiForWindow(window->hwnd());
    const auto inner = window->inner_size();
    ASSERT_TRUE(inner);
    EXPECT_EQ(static_cast<int>(inner->width), scale_to_dpi(definition.inner_size.width, dpi));
    EXPECT_EQ(static_cast<int>(inner->height), scale_to_dpi(definition.inner_size.height, dpi));
    const auto title = window->title();
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, definition.title);
}

INSTANTIATE_TEST_SUITE_P(Table, WinWindowStyles, testing::ValuesIn(kExpected),
                         [](const testing::TestParamInfo<Expected>& entry) {
                             std::string name(entry.param.label);
                             std::erase(name, '-');
                             return name;
                         });

// Click-through only adds and removes WS_EX_TRANSPARENT: the layering stays, so Windows keeps the
// window's surface.
TEST(WinWindow, ClickThroughTogglesOnlyTransparent)
{
    for (const auto label : {kAtAimLabel, kFeedLabel, kMainLabel}) {
        SCOPED_TRACE(label);
        const auto window = make(label);
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->show());

        ASSERT_TRUE(window->set_ignore_cursor_events(true));
        const LONG_PTR through = ex_style(*window);
        EXPECT_EQ(through & (WS_EX_TRANSPARENT | WS_EX_LAYERED), WS_EX_TRANSPARENT | WS_EX_LAYERED);
        EXPECT_NE(through & WS_EX_TOPMOST, 0) << "click-through keeps the window on top";
        ASSERT_TRUE(window->set_ignore_cursor_events(true)) << "asking twice is harmless";
        EXPECT_EQ(ex_style(*window), through);

        ASSERT_TRUE(window->set_ignore_cursor_events(false));
        EXPECT_EQ(ex_style(*window), through & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT)) << "still layered";
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(GetLayeredWindowAttributes(window->hwnd(), nullptr, &alpha, &flags));
        EXPECT_EQ(alpha, 255) << "layering leaves the window opaque";
    }
}

// The feed shown over a game must leave the game in front: shown without activation, and a click
// on it does not activate it either.
TEST(WinWindow, ShowingOrClickingAnOverlayLeavesTheForegroundWindow)
{
    const auto game = make(kMainLabel);  // any ordinary window stands for the game
    ASSERT_TRUE(game);
    ASSERT_TRUE(game->set_focus());
    pump();
    ASSERT_EQ(GetForegroundWindow(), game->hwnd());

    for (const auto label : {kFeedLabel, kAtAimLabel}) {
        SCOPED_TRACE(label);
        const auto overlay = make(label);
        ASSERT_TRUE(overlay);
        ASSERT_TRUE(overlay->show());
        pump();
        EXPECT_TRUE(IsWindowVisible(overlay->hwnd()));
        EXPECT_EQ(GetForegroundWindow(), game->hwnd());

        RECT frame{};
        GetWindowRect(overlay->hwnd(), &frame);
        click_at((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
        // Input arrives asynchronously: give a wrong activation its chance to happen.
        test::pump_until([&] { return GetForegroundWindow() != game->hwnd(); }, std::chrono::milliseconds(500));
        EXPECT_EQ(GetForegroundWindow(), game->hwnd());
    }
}

TEST(WinWindow, CloseHandlerDecidesAndProceedOnlyHides)
{
    const auto window = make(kMainLabel);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->show());
    int asked = 0;
    CloseDecision decision = CloseDecision::cancel;
    window->set_close_handler([&] {
        ++asked;
        return decision;
    });

    SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(IsWindowVisible(window->hwnd())) << "a cancelled close leaves the window as it was";

    decision = CloseDecision::proceed;
    ASSERT_TRUE(window->close());  // posted, as the title bar's button would
    pump();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(window->alive()) << "the window stays, so lookups by label keep working";
    EXPECT_FALSE(IsWindowVisible(window->hwnd()));

    window->set_close_handler([]() -> CloseDecision { throw std::runtime_error("handler failed"); });
    EXPECT_NO_THROW(SendMessageW(window->hwnd(), WM_CLOSE, 0, 0));
    EXPECT_TRUE(window->alive());
}

TEST(WinWindow, DestroyedWindowAnswersWithErrorsAndTellsItsContent)
{
    auto window = make(kFeedLabel);
    ASSERT_TRUE(window);
    bool told = false;
    window->set_content_hooks(
        {.resized = {}, .focused = {}, .visibility = {}, .moved = {}, .destroyed = [&told] { told = true; }});
    DestroyWindow(window->hwnd());
    EXPECT_TRUE(told);
    EXPECT_FALSE(window->alive());
    EXPECT_FALSE(window->show());
    EXPECT_FALSE(window->set_ignore_cursor_events(true));
    EXPECT_FALSE(window->inner_size());
}

TEST(WinWindow, ResizesAndMovesReachTheContent)
{
    const auto window = make(kMainLabel);
    ASSERT_TRUE(window);
    RECT seen{};
    int moves = 0;
    window->set_content_hooks({.resized = [&seen](const RECT& client) { seen = client; },
                               .focused = {},
                               .visibility = {},
                               .moved = [&moves] { ++moves; },
                               .destroyed = {}});
    SetWindowPos(window->hwnd(), nullptr, 0, 0, 700, 900, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window->hwnd(), &client);
    EXPECT_EQ(seen.right, client.right);
    EXPECT_EQ(seen.bottom, client.bottom);
    EXPECT_GT(seen.right, 0);

    // The view places its pop-ups from the window's position, so it must hear of every move.
    moves = 0;
    SetWindowPos(window->hwnd(), nullptr, 123, 145, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_GE(moves, 1);
}

// Until its view paints, the main window shows the front-end's background rather than whatever
// was on screen; the overlays are never filled behind their transparent pages.
TEST(WinWindow, OpaqueWindowShowsTheFrontEndBackgroundUntilItsViewPaints)
{
    const auto main = make(kMainLabel);
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->show());
    RedrawWindow(main->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = GetDC(main->hwnd());
    const COLORREF pixel = GetPixel(dc, 20, 20);
    ReleaseDC(main->hwnd(), dc);
    EXPECT_EQ(pixel, kFrontEndBackground.colorref());

    for (const auto label : {kFeedLabel, kAtAimLabel}) {
        const auto overlay = make(label);
        ASSERT_TRUE(overlay);
        EXPECT_EQ(GetClassLongPtrW(overlay->hwnd(), GCLP_HBRBACKGROUND), 0) << label;
    }
}

// The view is told each time the window starts or stops being on screen, so that a view made
// while its window was hidden does not stay blank once it is shown.
TEST(WinWindow, ContentFollowsShownHiddenMinimisedAndRestored)
{
    const auto window = make(kMainLabel);
    ASSERT_TRUE(window);
    std::optional<bool> told;
    window->set_content_hooks({.resized = {},
                               .focused = {},
                               .visibility = [&told](bool visible) { told = visible; },
                               .moved = {},
                               .destroyed = {}});
    struct Step {
        const char* name;
        std::function<void()> act;
        bool visible;
    };
    const Step steps[] = {
        {"show", [&] { ASSERT_TRUE(window->show()); }, true},
        {"minimise", [&] { ASSERT_TRUE(window->minimize()); }, false},
        {"restore", [&] { ShowWindow(window->hwnd(), SW_RESTORE); }, true},
        {"maximise", [&] { ASSERT_TRUE(window->toggle_maximize()); }, true},
        {"hide", [&] { ASSERT_TRUE(window->hide()); }, false},
        {"show again", [&] { ASSERT_TRUE(window->show()); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        told.reset();
        step.act();
        pump();
        ASSERT_TRUE(told.has_value()) << "the view was not told";
        EXPECT_EQ(*told, step.visible);
    }
}

}  // namespace
}  // namespace varnel::win
