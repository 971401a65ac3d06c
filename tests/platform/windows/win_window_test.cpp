// SPDX-License-Identifier: MIT
// The three windows as the shell makes them, without their webviews: styles read back from
// Windows, hidden at creation, sizes scaled by the DPI, click-through on and off, and the close
// handler deciding what a close does.

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "shell/app_config.hpp"
#include "webview/win_window.hpp"

namespace varnel::win {
namespace {

struct Expected {
    std::string_view label;
    bool caption;
    bool tool_window;
};

constexpr Expected kExpected[] = {
    {kMainLabel, true, false},
    {kFeedLabel, false, true},
    {kAtAimLabel, false, true},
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
    EXPECT_EQ(ex & (WS_EX_TRANSPARENT | WS_EX_LAYERED), 0) << "no window starts click-through";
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

TEST(WinWindow, ClickThroughTogglesTransparentAndLayered)
{
    const auto window = make(kAtAimLabel);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->show());
    const LONG_PTR before = ex_style(*window);

    ASSERT_TRUE(window->set_ignore_cursor_events(true));
    EXPECT_EQ(ex_style(*window) & (WS_EX_TRANSPARENT | WS_EX_LAYERED), WS_EX_TRANSPARENT | WS_EX_LAYERED);
    EXPECT_NE(ex_style(*window) & WS_EX_TOPMOST, 0) << "click-through keeps the window on top";
    ASSERT_TRUE(window->set_ignore_cursor_events(true)) << "asking twice is harmless";

    ASSERT_TRUE(window->set_ignore_cursor_events(false));
    EXPECT_EQ(ex_style(*window), before);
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
    window->set_content_hooks({.resized = {}, .focused = {}, .destroyed = [&told] { told = true; }});
    DestroyWindow(window->hwnd());
    EXPECT_TRUE(told);
    EXPECT_FALSE(window->alive());
    EXPECT_FALSE(window->show());
    EXPECT_FALSE(window->set_ignore_cursor_events(true));
    EXPECT_FALSE(window->inner_size());
}

TEST(WinWindow, ResizeReachesTheContentWithTheClientArea)
{
    const auto window = make(kMainLabel);
    ASSERT_TRUE(window);
    RECT seen{};
    window->set_content_hooks({.resized = [&seen](const RECT& client) { seen = client; }, .focused = {}, .destroyed = {}});
    SetWindowPos(window->hwnd(), nullptr, 0, 0, 700, 900, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(window->hwnd(), &client);
    EXPECT_EQ(seen.right, client.right);
    EXPECT_EQ(seen.bottom, client.bottom);
    EXPECT_GT(seen.right, 0);
}

}  // namespace
}  // namespace varnel::win
