// SPDX-License-Identifier: MIT
// The bridge against messages and failures that must not take the shell down: nesting deeper
// than the limit, commands and listeners that throw, tasks that end with an exception.
#include "bridge/bridge.hpp"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "bridge/framework_ops.hpp"
#include "bridge/path_ops.hpp"
#include "fakes/fake_app.hpp"
#include "util/guard.hpp"
#include "util/log.hpp"

namespace varnel {
namespace {

using testing::FakeApp;

// Tests on the HostileBridge fixture hand raw message text to a Bridge on a fake app, run the app
// until the reply comes, and then look at the reply and, where it matters, at the kept value, the
// page events or the captured log. nested() builds the deep arrays for those messages, `[[0]]` for
// depth 2. The last two tests need no bridge: one spawns coroutines that end in LogTaskEnd, the
// other calls guarded() directly, and both read the log through a LogCapture.
std::string nested(int depth, const std::string& innermost = "0")
{
    return std::string(static_cast<std::size_t>(depth), '[') + innermost + std::string(static_cast<std::size_t>(depth), ']');
}

class HostileBridge : public ::testing::Test {
protected:
    HostileBridge()
    {
        app.windows.add("main");
        add_framework_ops(commands, app.windows);
        // Stores its argument so a test can tell whether the command ran: `kept` stays null when
        // the message was refused.
        commands.add_main("keep", {{"config", ArgType::any}}, [this](const Json& args) -> CommandResult {
            kept = args.at("config");
            return Json(nullptr);
        });
        commands.add_main("throws_main", {}, [](const Json&) -> CommandResult { throw std::runtime_error("boom"); });
        // The co_return after the throw makes this lambda a coroutine. Without it the exception
        // would leave the plain call instead of the awaited task, and a different path would be
        // tested.
        commands.add_task("throws_task", {}, [](Json) -> asio::awaitable<CommandResult> {
            throw std::logic_error("task boom");
            co_return Json(nullptr);
        });
    }

    // Posts the message to the app's loop, waits for the reply and checks that exactly one came.
    // Takes text rather than Json, so the bridge's own parser meets the deep nesting.
    CommandResult send(const std::string& message_text)
    {
        std::optional<CommandResult> reply;
        int replies = 0;
        asio::post(app.io(), [&] {
            bridge.handle("main", message_text, [&](CommandResult r) {
                ++replies;
                reply.emplace(std::move(r));
            });
        });
        EXPECT_TRUE(app.run_until([&] { return reply.has_value(); }));
        // Keeps the loop running 10 ms after the first reply, so that a second one would be
        // counted.
        app.run_until([] { return false; }, std::chrono::milliseconds(10));
        EXPECT_EQ(replies, 1);
        return reply.value_or(CommandResult(make_error("no reply")));
    }

    std::vector<std::string> logged;
    // Declared after `logged` and before `app`. Members are destroyed in reverse order, so lines
    // logged while the app is torn down still find a live vector.
    LogCapture capture{[this](std::string_view line) { logged.emplace_back(line); }};
    FakeApp app;
    CommandTable commands;
    // Built while the table is still empty; the constructor body adds the commands afterwards, so
    // the bridge has to see this very table and not a copy.
    Bridge bridge{commands, app.handle()};
    Json kept;
};

struct DepthCase {
    const char* name;
    std::string message;
    bool accepted;
};

class BridgeNesting : public HostileBridge, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(BridgeNesting, MessagesDeeperThan128LevelsAreRefusedBeforeAnythingRuns)
{
    const auto result = send(GetParam().message);
    if (GetParam().accepted) {
        EXPECT_TRUE(result.ok()) << result.error();
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "bad bridge message: nesting deeper than 128 levels");
        // A refusal must come before any effect: no command stored a config and no event reached
        // the pages, whichever kind of message the row sends.
        EXPECT_TRUE(kept.is_null());
        EXPECT_TRUE(app.pages.events().empty());
    }
}

// The message object is the first level and `args` the second, so a config may hold 126.
INSTANTIATE_TEST_SUITE_P(
    Depths, BridgeNesting,
    ::testing::Values(
        DepthCase{"invoke_at_the_limit", R"({"kind":"invoke","name":"keep","args":{"config":)" + nested(126) + "}}", true},
        DepthCase{"invoke_one_past", R"({"kind":"invoke","name":"keep","args":{"config":)" + nested(127) + "}}", false},
        DepthCase{"invoke_far_past", R"({"kind":"invoke","name":"keep","args":{"config":)" + nested(200000) + "}}",
                  false},
        DepthCase{"emit_payload", R"({"kind":"emit","name":"test-event","payload":)" + nested(100000) + "}", false},
        DepthCase{"op_args", R"({"kind":"op","name":"window.list","args":{"x":)" + nested(100000) + "}}", false}),
    [](const ::testing::TestParamInfo<DepthCase>& row) { return std::string(row.param.name); });

TEST_F(HostileBridge, ThrowingCommandsAnswerWithAnErrorAndTheBridgeGoesOn)
{
    const auto main = send(R"({"kind":"invoke","name":"throws_main","args":{}})");
    ASSERT_FALSE(main.ok());
    EXPECT_EQ(main.error(), "throws_main failed: boom");
    const auto task = send(R"({"kind":"invoke","name":"throws_task","args":{}})");
    ASSERT_FALSE(task.ok());
    EXPECT_EQ(task.error(), "throws_task failed: task boom");
    // A normal command after both failures shows that neither exception left the bridge unusable.
    EXPECT_TRUE(send(R"({"kind":"invoke","name":"keep","args":{"config":1}})").ok());
}

TEST_F(HostileBridge, ThrowingListenerIsLoggedAndOthersStillHear)
{
    int heard = 0;
    // The throwing listener is registered first, so an exception that cut the delivery short would
    // leave `heard` at 0.
    ASSERT_TRUE(app.events.listen("test-event", [](const std::string&) { throw std::runtime_error("listener boom"); })
                    .ok());
    ASSERT_TRUE(app.events.listen("test-event", [&](const std::string&) { ++heard; }).ok());
    // The sender still gets a success reply; the listener's failure shows up in the log alone.
    EXPECT_TRUE(send(R"({"kind":"emit","name":"test-event","payload":1})").ok());
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(logged, std::vector<std::string>{"listener of test-event: listener boom"});
}

TEST_F(HostileBridge, ResolveWithTheWorkingFolderGoneIsAnErrorAnswer)
{
    const auto home = std::filesystem::current_path();
    // The process id keeps test processes that run at the same time from sharing the folder.
    const auto doomed = std::filesystem::temp_directory_path() / ("varnel-cwd-" + std::to_string(getpid()));
    std::filesystem::create_directory(doomed);
    // The process has to stand in the folder while it is removed; reading the working folder then
    // fails on systems that allow the removal.
    std::filesystem::current_path(doomed);
    std::error_code refused;
    std::filesystem::remove(doomed, refused);
    if (refused) {
        // Steps out before deleting, since the removal was refused while the folder was in use.
        // The skip then leaves nothing behind.
        std::filesystem::current_path(home);
        std::filesystem::remove(doomed);
        GTEST_SKIP() << "this system keeps a process's working folder: " << refused.message();
    }
    // A part that is absolute without a working folder: a drive path on Windows.
    const std::string absolute_part = native_path_style() == PathStyle::windows ? "C:\\b" : "/b";
    const auto resolve = [&](const Json& paths) {
        return send(Json{{"kind", "op"}, {"name", "path.resolve"}, {"args", {{"paths", paths}}}}.dump());
    };
    const auto resolved = resolve({"a", "b"});
    // The absolute part discards what stands before it: "a" then "/b" gives "/b", with no look at
    // the working folder.
    const auto absolute = resolve({"a", absolute_part});
    // Restored before the first ASSERT, which could leave the test early and strand later tests of
    // this process in a folder that is gone.
    std::filesystem::current_path(home);

    ASSERT_FALSE(resolved.ok());
    EXPECT_TRUE(resolved.error().starts_with("cannot read the working folder: ")) << resolved.error();
    ASSERT_TRUE(absolute.ok()) << "an absolute part needs no working folder";
    EXPECT_EQ(*absolute, absolute_part);
}

TEST(TaskEnd, ATaskThatThrowsIsLoggedOnceWithItsFeature)
{
    std::vector<std::string> logged;
    LogCapture capture([&](std::string_view line) { logged.emplace_back(line); });
    asio::io_context io;
    asio::co_spawn(io, []() -> asio::awaitable<void> {
        throw std::runtime_error("lost the server");
        co_return;
    }, LogTaskEnd("live feed"));
    // A task that ends normally adds no line, so the log holds just the entry of the one that
    // threw.
    asio::co_spawn(io, []() -> asio::awaitable<void> { co_return; }, LogTaskEnd("crcon proxy"));
    // Returns once both tasks have ended, so the log is complete when it is compared.
    io.run();
    EXPECT_EQ(logged, std::vector<std::string>{"live feed task ended: lost the server"});
}

TEST(Guard, ExceptionsStopAtTheGuardWithTheFallback)
{
    std::vector<std::string> logged;
    LogCapture capture([&](std::string_view line) { logged.emplace_back(line); });
    // The fallback is what the caller gets when the work throws, here 0 bytes.
    EXPECT_EQ(guarded("HTTP body", std::size_t{0}, []() -> std::size_t { throw std::bad_alloc(); }), 0U);
    // Work without a result gives a bool instead: false if it threw, true if it finished. An int
    // is no std::exception and carries no text, hence "unknown exception" in the log.
    EXPECT_FALSE(guarded("UI work", [] { throw 42; }));
    EXPECT_TRUE(guarded("UI work", [] {}));
    EXPECT_EQ(logged, (std::vector<std::string>{"HTTP body: std::bad_alloc", "UI work: unknown exception"}));
}

}  // namespace
}  // namespace varnel
