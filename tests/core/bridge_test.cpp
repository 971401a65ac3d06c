// SPDX-License-Identifier: MIT
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <asio/post.hpp>

#include "bridge/framework_ops.hpp"
#include "fakes/fake_app.hpp"

namespace varnel {
namespace {

using testing::FakeApp;

// Covers the event bus and the bridge on a fake app: which event names are legal, how an event
// reaches pages and native listeners, and how a JSON message becomes a reply. Most messages go
// through call(), which posts them to the app's loop and runs it until the reply arrives.
// BridgeTest registers commands that count their runs, so BridgeRejects can prove that a bad
// message was stopped before a command started. The sending window's label travels with each
// message, "main" unless a test names another.
struct EventNameCase {
    std::string name;
    bool valid;
};

class EventNameRule : public ::testing::TestWithParam<EventNameCase> {};

TEST_P(EventNameRule, AcceptsOnlyTheAllowedCharacters)
{
    EXPECT_EQ(is_valid_event_name(GetParam().name), GetParam().valid);
}

// Letters, digits and `-`, `/`, `:`, `_` pass; an empty name, a space, a dot, a semicolon and the
// UTF-8 bytes of an accented letter do not. Tests are named by row index because GoogleTest does
// not accept names such as "a/b:c_d-9".
INSTANTIATE_TEST_SUITE_P(Names, EventNameRule,
                         ::testing::Values(EventNameCase{"kill-event", true}, EventNameCase{"a/b:c_d-9", true},
                                           EventNameCase{"red-mil-state", true}, EventNameCase{"", false},
                                           EventNameCase{"with space", false}, EventNameCase{"dot.name", false},
                                           EventNameCase{"caf\xc3\xa9", false}, EventNameCase{"semi;colon", false}),
                         [](const auto& row) { return "case" + std::to_string(row.index); });

TEST(EventBus, DeliversToPagesThenNativeListenersOfThatNameOnly)
{
    FakeApp app;
    std::vector<std::string> heard;
    ASSERT_TRUE(app.events.listen("crcon-req", [&](const std::string& text) { heard.push_back(text); }).ok());
    // A listener of another name; if it were called, "wrong" would show up in `heard`.
    ASSERT_TRUE(app.events.listen("other", [&](const std::string&) { heard.emplace_back("wrong"); }).ok());

    ASSERT_TRUE(app.events.emit("crcon-req", Json{{"id", "1"}}).ok());

    ASSERT_EQ(app.pages.events().size(), 1u);
    // The page record holds the payload as a Json value, while the native listener gets the same
    // payload as compact text.
    EXPECT_EQ(app.pages.events()[0].payload, (Json{{"id", "1"}}));
    EXPECT_EQ(heard, std::vector<std::string>{R"({"id":"1"})"});
}

TEST(EventBus, RefusesIllegalNamesForEmitAndListen)
{
    FakeApp app;
    const auto emitted = app.events.emit("bad name", nullptr);
    ASSERT_FALSE(emitted.ok());
    EXPECT_NE(emitted.error().find("illegal event name"), std::string::npos);
    // listen applies the same name rule as emit and gives an error instead of an id.
    EXPECT_FALSE(app.events.listen("bad name", [](const std::string&) {}).ok());
    EXPECT_TRUE(app.pages.events().empty());
}

TEST(EventBus, UnlistenStopsDelivery)
{
    FakeApp app;
    int calls = 0;
    auto id = app.events.listen("x", [&](const std::string&) { ++calls; });
    ASSERT_TRUE(id.ok());
    (void)app.events.emit("x", nullptr);
    app.events.unlisten(*id);
    (void)app.events.emit("x", nullptr);
    // One emit before unlisten and one after: 1 means the first was heard and the second was not.
    EXPECT_EQ(calls, 1);
}

// Sends one message through the bridge and runs the app until the reply arrives.
CommandResult call(FakeApp& app, Bridge& bridge, const Json& message, std::string_view window = "main")
{
    std::optional<CommandResult> reply;
    // Posted so that handle runs on the loop that run_until drives, where a task command's later
    // reply arrives too.
    asio::post(app.io(), [&] { bridge.handle(window, message.dump(), [&](CommandResult r) { reply.emplace(r); }); });
    EXPECT_TRUE(app.run_until([&] { return reply.has_value(); }));
    // Without a reply the caller gets an error result rather than reading an empty optional, so
    // the test fails with a clear text.
    return reply.value_or(CommandResult(make_error("no reply")));
}

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest()
    {
        // The order of these two calls matters: the window.list test expects "main" before "feed".
        app.windows.add("main");
        app.windows.add("feed");
        add_framework_ops(commands, app.windows);
        commands.add_main("echo_main", {{"text", ArgType::string}}, [this](const Json& args) -> CommandResult {
            ++main_runs;
            return args.at("text");
        });
        // ArgType::any takes a value of whatever type, null included, but the key itself must be
        // present.
        commands.add_task("echo_task", {{"flag", ArgType::boolean}, {"config", ArgType::any}},
                          [this](Json args) -> asio::awaitable<CommandResult> {
                              ++task_runs;
                              co_return Json{{"flag", args.at("flag")}, {"config", args.at("config")}};
                          });
        // Fails by returning an error, not by throwing, so its text should arrive unchanged.
        commands.add_task("fails", {}, [](Json) -> asio::awaitable<CommandResult> {
            co_return make_error("read: nope");
        });
    }

    FakeApp app;
    CommandTable commands;
    Bridge bridge{commands, app.handle()};
    int main_runs = 0;
    int task_runs = 0;
};

TEST_F(BridgeTest, RunsMainAndTaskCommandsAndIgnoresExtraKeys)
{
    // `extra` is not among the declared arguments; it must neither fail the call nor change the
    // result.
    auto main = call(app, bridge, {{"kind", "invoke"}, {"name", "echo_main"}, {"args", {{"text", "hi"}, {"extra", 1}}}});
    ASSERT_TRUE(main.ok());
    EXPECT_EQ(*main, Json("hi"));

    // A null `config` counts as given, unlike the left-out one in the missing_any row.
    auto task = call(app, bridge,
                     {{"kind", "invoke"}, {"name", "echo_task"}, {"args", {{"flag", true}, {"config", nullptr}}}});
    ASSERT_TRUE(task.ok()) << task.error();
    EXPECT_EQ(*task, (Json{{"flag", true}, {"config", nullptr}}));
}

TEST_F(BridgeTest, CommandErrorsReachThePageAsTheirExactText)
{
    auto failed = call(app, bridge, {{"kind", "invoke"}, {"name", "fails"}, {"args", Json::object()}});
    ASSERT_FALSE(failed.ok());
    // Compared in full, so a prefix such as the command's name would fail the test.
    EXPECT_EQ(failed.error(), "read: nope");
}

struct RejectCase {
    const char* label;
    Json message;
    const char* error_part;
};

// Joins the fixture with the table, so each row gets its own app, commands and run counters at
// zero.
class BridgeRejects : public BridgeTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(BridgeRejects, BeforeTheCommandRuns)
{
    auto result = call(app, bridge, GetParam().message);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(GetParam().error_part), std::string::npos) << result.error();
    // Both counters are members of the fixture and start at 0, so a sum of 0 shows that neither
    // echo command began.
    EXPECT_EQ(main_runs + task_runs, 0);
}

// Command names match by exact case, so "Echo_Main" is unknown. Values are not converted: "yes" is
// a string and does not pass for a boolean. The two operations are refused by name, and a kind
// that is none of the known ones gets its own error.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeRejects,
    ::testing::Values(
        RejectCase{"unknown", {{"kind", "invoke"}, {"name", "nope"}}, "command nope not found"},
        RejectCase{"other_case", {{"kind", "invoke"}, {"name", "Echo_Main"}, {"args", {{"text", "x"}}}},
                   "command Echo_Main not found"},
        RejectCase{"missing_key", {{"kind", "invoke"}, {"name", "echo_main"}, {"args", Json::object()}},
                   "missing required key `text`"},
        RejectCase{"wrong_type", {{"kind", "invoke"}, {"name", "echo_task"}, {"args", {{"flag", "yes"}, {"config", 1}}}},
                   "invalid args `flag` for command echo_task: expected a boolean, got string"},
        RejectCase{"missing_any", {{"kind", "invoke"}, {"name", "echo_task"}, {"args", {{"flag", true}}}},
                   "missing required key `config`"},
        RejectCase{"refused_op", {{"kind", "op"}, {"name", "window.set_size"}}, "operation window.set_size not allowed"},
        RejectCase{"shortcut_op", {{"kind", "op"}, {"name", "global_shortcut.register"}}, "not allowed"},
        RejectCase{"bad_kind", {{"kind", "what"}, {"name", "x"}}, "unknown kind"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST_F(BridgeTest, WindowOperationsActOnTheCallerOrTheNamedWindow)
{
    // Without a label the operation acts on the window that sent the message, here "feed".
    ASSERT_TRUE(call(app, bridge, {{"kind", "op"}, {"name", "window.show"}}, "feed").ok());
    EXPECT_TRUE(app.windows.window("feed") != nullptr);
    EXPECT_EQ(static_cast<testing::FakeWindow*>(app.windows.window("feed"))->calls, std::vector<std::string>{"show"});

    // A label overrides the sender: "feed" asks, "main" is hidden. The exact call lists also show
    // that neither window got the other's call.
    ASSERT_TRUE(call(app, bridge, {{"kind", "op"}, {"name", "window.hide"}, {"args", {{"label", "main"}}}}, "feed").ok());
    EXPECT_EQ(static_cast<testing::FakeWindow*>(app.windows.window("main"))->calls, std::vector<std::string>{"hide"});

    auto labels = call(app, bridge, {{"kind", "op"}, {"name", "window.list"}});
    ASSERT_TRUE(labels.ok());
    EXPECT_EQ(*labels, (Json{"main", "feed"}));

    auto missing = call(app, bridge, {{"kind", "op"}, {"name", "window.show"}, {"args", {{"label", "nope"}}}});
    EXPECT_FALSE(missing.ok());
}

TEST_F(BridgeTest, PageEventsReachPagesAndNativeListeners)
{
    std::string heard;
    ASSERT_TRUE(app.events.listen("at-set-enabled", [&](const std::string& t) { heard = t; }).ok());
    ASSERT_TRUE(call(app, bridge, {{"kind", "emit"}, {"name", "at-set-enabled"}, {"payload", true}}).ok());
    // Native listeners get JSON text, so the boolean arrives as the four letters `true`.
    EXPECT_EQ(heard, "true");
    ASSERT_EQ(app.pages.events_named("at-set-enabled").size(), 1u);

    auto bad = call(app, bridge, {{"kind", "emit"}, {"name", "no good"}, {"payload", 1}});
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("illegal event name"), std::string::npos);
}

TEST_F(BridgeTest, MalformedMessagesGetAnErrorReply)
{
    std::optional<CommandResult> reply;
    // Called directly, without running the loop: the reply to text that cannot be parsed has to
    // come before handle returns.
    bridge.handle("main", "{not json", [&](CommandResult r) { reply.emplace(r); });
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok());
}

}  // namespace
}  // namespace varnel
