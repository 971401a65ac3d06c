// SPDX-License-Identifier: MIT
#include "shell/setup.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_app.hpp"
#include "shell/app_config.hpp"

namespace varnel {
namespace {

using testing::FakeApp;
using testing::FakeWindow;

// Runs the setup sequence against a fake application that has one window for each definition, then
// checks two rules about page addresses. The recorded steps append their names to a shared list
// and inspect the windows while setup is still running, which ties each step to the visibility and
// click-through state expected at that moment. Close handlers installed by setup are called
// directly, and the event loop is then turned to see whether an exit follows. The tables at the
// end cover which frontend origins are accepted and which page URLs match one.
class SetupTest : public ::testing::Test {
protected:
    SetupTest()
    {
        for (const auto& definition : window_definitions()) {
            app.windows.add(std::string(definition.label));
        }
    }

    // The cast holds because the fake window system creates nothing but FakeWindow objects. The
    // label must exist: a lookup that fails gives a null pointer, which must not be dereferenced,
    // so tests that remove windows ask only for the remaining ones.
    FakeWindow& window(std::string_view label) { return *static_cast<FakeWindow*>(app.windows.window(label)); }

    // The steps capture this fixture, so they must not be run after it is gone. Their expectations
    // are evaluated in the middle of run_setup, where a check after it returns would see only the
    // final state.
    SetupSteps recording_steps()
    {
        auto step = [this](const char* name) { return [this, name] { order.emplace_back(name); }; };
        // Designated initialisers have to follow the order in which SetupSteps declares its
        // fields.
        return SetupSteps{
            .register_shortcuts = [this]() -> Result<void> { order.emplace_back("shortcuts"); return {}; },
            .start_at_aim_watcher = step("at-aim watcher"),
            .listen_at_set_enabled = [this] {
                order.emplace_back("at-set-enabled");
                // The at-aim window is made click-through right after this step.
                EXPECT_FALSE(window("at-aim").ignores_cursor);
            },
            .start_keyboard_listener = [this] {
                order.emplace_back("keyboard");
                // Together with the check in the previous step, this pins the click-through change
                // between the two.
                EXPECT_TRUE(window("at-aim").ignores_cursor);
            },
            .start_red_mil_task = [this] {
                order.emplace_back("red-mil task");
                // Main is still hidden here and visible in the next step, so it has to be shown
                // between them.
                EXPECT_FALSE(window("main").visible);
            },
            .listen_crcon_requests = [this] {
                order.emplace_back("crcon-req");
                EXPECT_TRUE(window("main").visible);
            },
        };
    }

    FakeApp app;
    std::vector<std::string> order;
};

TEST_F(SetupTest, RunsTheStepsInOrderAndShowsMain)
{
    ASSERT_TRUE(run_setup(app.windows, app.handle(), recording_steps()).ok());
    EXPECT_EQ(order, (std::vector<std::string>{"shortcuts", "at-aim watcher", "at-set-enabled", "keyboard",
                                               "red-mil task", "crcon-req"}));
    EXPECT_TRUE(window("main").visible);
    EXPECT_TRUE(window("main").focused);
    // Feed and at-aim are prepared but left hidden; setup shows only main.
    EXPECT_FALSE(window("feed").visible);
    EXPECT_FALSE(window("at-aim").visible);
    EXPECT_TRUE(window("at-aim").ignores_cursor);
    EXPECT_FALSE(window("feed").ignores_cursor);
}

TEST_F(SetupTest, AShortcutFailureStopsSetupWithItsText)
{
    auto steps = recording_steps();
    // Replaces the recording version, so this step adds nothing to the list. An empty list
    // afterwards therefore means that none of the later steps ran.
    steps.register_shortcuts = []() -> Result<void> { return make_error("Ctrl+Tab is held by another program"); };
    const auto result = run_setup(app.windows, app.handle(), steps);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Ctrl+Tab is held by another program");
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(window("main").visible);
}

// Covers two kinds of absence at once: two windows are gone, and the default SetupSteps supplies
// no callbacks. Main must still be shown.
TEST_F(SetupTest, MissingWindowsAndStepsAreSkippedSilently)
{
    app.windows.remove("at-aim");
    app.windows.remove("feed");
    ASSERT_TRUE(run_setup(app.windows, app.handle(), SetupSteps{}).ok());
    EXPECT_TRUE(window("main").visible);
}

TEST_F(SetupTest, ClosingFeedOnlyHidesIt)
{
    ASSERT_TRUE(run_setup(app.windows, app.handle(), SetupSteps{}).ok());
    window("feed").visible = true;
    ASSERT_TRUE(window("feed").close_handler);
    // The handler is called directly and not through close(), and a cancelled close() would not
    // hide the window either, so the hiding must be the handler's own work.
    EXPECT_EQ(window("feed").close_handler(), CloseDecision::cancel);
    EXPECT_FALSE(window("feed").visible);
    // The condition is never true, so the loop runs for the full 20 ms and gives an exit queued
    // for later the chance to show itself.
    app.run_until([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(app.windows.exit_code.has_value());
}

TEST_F(SetupTest, ClosingMainHidesEveryWindowAndExitsWithZero)
{
    ASSERT_TRUE(run_setup(app.windows, app.handle(), SetupSteps{}).ok());
    window("feed").visible = true;
    window("at-aim").visible = true;
    // Calling the handler alone skips the hiding that FakeWindow::close does after proceed, so
    // main is hidden below only if the handler did it.
    EXPECT_EQ(window("main").close_handler(), CloseDecision::proceed);
    for (auto* w : app.windows.windows()) {
        EXPECT_FALSE(static_cast<FakeWindow*>(w)->visible) << w->label();
    }
    // The exit code may arrive through the event loop, so the test waits for it.
    ASSERT_TRUE(app.run_until([&] { return app.windows.exit_code.has_value(); }));
    EXPECT_EQ(*app.windows.exit_code, 0);
    EXPECT_FALSE(window("at-aim").close_handler);  // at-aim has no close behaviour of its own
}

struct OriginCase {
    const char* label;
    const char* setting;
    const char* serialised;  // nullptr: refused
};

class FrontendOrigin : public ::testing::TestWithParam<OriginCase> {};

// Accepted settings are compared in serialised form, so normalisation is tested along with
// acceptance.
TEST_P(FrontendOrigin, IsHttpsOrLoopbackHttpAndNothingMore)
{
    const auto origin = parse_frontend_origin(GetParam().setting);
    if (GetParam().serialised == nullptr) {
        EXPECT_FALSE(origin.ok());
    } else {
        ASSERT_TRUE(origin.ok()) << origin.error();
        EXPECT_EQ(origin->serialised(), GetParam().serialised);
    }
}

// In the https_default_port row the host is lower-cased and :443 disappears, because that is the
// default for https; 8443 is kept. 127.0.0.1.example.org is an ordinary host name despite its
// beginning, and 99999 is above the highest port, 65535.
INSTANTIATE_TEST_SUITE_P(
    Table, FrontendOrigin,
    ::testing::Values(OriginCase{"https", "https://app.example.org", "https://app.example.org"},
                      OriginCase{"https_default_port", "https://App.Example.org:443", "https://app.example.org"},
                      OriginCase{"https_port", "https://app.example.org:8443", "https://app.example.org:8443"},
                      OriginCase{"loopback", "http://127.0.0.1:8765", "http://127.0.0.1:8765"},
                      OriginCase{"localhost", "http://localhost:3000", "http://localhost:3000"},
                      OriginCase{"ipv6_loopback", "http://[::1]:8080", "http://[::1]:8080"},
                      OriginCase{"plain_http_remote", "http://app.example.org", nullptr},
                      OriginCase{"loopback_lookalike", "http://127.0.0.1.example.org", nullptr},
                      OriginCase{"path", "https://app.example.org/app", nullptr},
                      OriginCase{"userinfo", "https://user@app.example.org", nullptr},
                      OriginCase{"ftp", "ftp://app.example.org", nullptr},
                      OriginCase{"bad_port", "https://app.example.org:99999", nullptr},
                      OriginCase{"empty", "", nullptr}),
    [](const auto& row) { return std::string(row.param.label); });

struct TrustCase {
    const char* label;
    const char* url;
    bool trusted;
};

class PageTrust : public ::testing::TestWithParam<TrustCase> {};

// The frontend stays fixed and only the page URL varies, so a row shows which part of a URL
// counts: scheme, host and port do, path, query and fragment do not.
TEST_P(PageTrust, OnlyTheExactOriginOrTheLocalPages)
{
    const auto frontend = parse_frontend_origin("https://app.example.org");
    ASSERT_TRUE(frontend.ok());
    EXPECT_EQ(is_trusted_page(*frontend, GetParam().url), GetParam().trusted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageTrust,
    ::testing::Values(TrustCase{"feed_page", "https://app.example.org/app.html?view=feed#x", true},
                      TrustCase{"explicit_port", "https://app.example.org:443/at.html", true},
                      TrustCase{"local_page", "varnel://localhost/index.html", true},
                      TrustCase{"plain_http", "http://app.example.org/app.html", false},
                      TrustCase{"other_port", "https://app.example.org:8443/app.html", false},
                      TrustCase{"subdomain", "https://evil.app.example.org/", false},
                      TrustCase{"suffix_host", "https://app.example.org.evil.com/", false},
                      TrustCase{"userinfo_trick", "https://app.example.org@evil.com/", false},
                      TrustCase{"local_other_host", "varnel://evil/index.html", false},
                      TrustCase{"about_blank", "about:blank", false}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace varnel
