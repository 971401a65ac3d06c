// SPDX-License-Identifier: MIT
// The CRCON link against replies and request patterns a hostile or broken server (or page) can
// produce: bytes that are not UTF-8, floods of proxy requests, slow servers, and a stopped run's
// task finishing late.
#include "crcon_proxy/crcon_proxy.hpp"
#include "live_feed/live_feed_service.hpp"

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "async/run_elsewhere.hpp"
#include "core/crcon_fake_http.hpp"
#include "fakes/fake_app.hpp"
#include "live_feed/poll_task.hpp"
#include "util/utf8.hpp"

namespace varnel {
namespace {

using testing::FakeApp;
using testing::FakeHttpClient;
using testing::FakeHttpClientFactory;
using testing::FakeHttpServer;
using testing::reply;

constexpr const char* kBase = "http://crcon.test:8010";
const std::string kStats = std::string(kBase) + "/api/get_live_game_stats";
const std::string kInfo = std::string(kBase) + "/api/get_public_info";

// A stats reply whose player name holds a Latin-1 "é": not UTF-8, so not JSON either.
const std::string kLatin1Stats = R"({"result":{"snapshot_timestamp":1,"stats":[{"player":"Jos)" "\xE9" R"(","player_id":"1"}]}})";

std::string stats_body(double ts, const std::string& players)
{
    return R"({"result":{"snapshot_timestamp":)" + std::to_string(ts) + R"(,"stats":[)" + players + "]}}";
}

class HostileCrcon : public ::testing::Test {
protected:
    HostileCrcon()
    {
        add_live_feed_commands(commands, feed, app.handle());
        server.set(kInfo, reply(200, R"({"result":{"current_map":{"start":1000}}})"));
    }
    ~HostileCrcon() override
    {
        server.open_gate();
        feed->stop();
        app.run_until([this] { return feed->active_pollers() == 0 && server.waiting() == 0; });
        // Proxy tasks still on their way out hold the server; let them finish.
        app.run_until([] { return false; }, std::chrono::milliseconds(20));
    }

    CommandResult call(const std::string& name, Json args = Json::object())
    {
        std::optional<CommandResult> result;
        auto task = commands.find(name)->run_task(std::move(args));
        app.run([&]() -> asio::awaitable<void> { result = co_await std::move(task); }());
        return std::move(*result);
    }
    void configure(const std::string& url)
    {
        ASSERT_TRUE(call("set_crcon_config", Json{{"config", {{"url", url}, {"my_player_id", ""}, {"my_player_name", ""}}}})
                        .ok());
    }
    Fetch fetch()
    {
        return [this](std::string url, BodyRead read) {
            auto work = [this, url = std::move(url), read] { return server.serve(url, read, "varnel/0.1"); };
            return run_blocking(app.handle().http(), std::move(work));
        };
    }
    EventSink emit()
    {
        return [this](std::string_view name, const Json& payload) { (void)app.handle().emit(name, payload); };
    }
    void proxy(const std::string& id, const std::string& endpoint = "get_public_info")
    {
        (void)app.events.emit_serialised("crcon-req",
                                         Json{{"id", id}, {"url", kBase}, {"endpoint", endpoint}}.dump());
    }
    std::vector<testing::RecordedEvent> replies() { return app.pages.events_named("crcon-res"); }

    FakeHttpServer server;
    FakeApp app;
    std::shared_ptr<LiveFeed> feed = std::make_shared<LiveFeed>(std::make_unique<FakeHttpClient>(server, "varnel/0.1"));
    std::shared_ptr<FakeHttpClientFactory> clients = std::make_shared<FakeHttpClientFactory>(server);
    CommandTable commands;
};

TEST_F(HostileCrcon, StatsReplyThatIsNotUtf8GivesAStatusPagesCanRead)
{
    configure(kBase);
    server.set(kStats, reply(200, kLatin1Stats));
    app.run(run_tick(*feed, fetch(), emit(), [] { return false; }));

    const auto status = call("get_live_feed_status");
    ASSERT_TRUE(status.ok());
    const std::string error = (*status)["last_error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("json: ")) << error;
    EXPECT_NE(error.find("\\xE9"), std::string::npos) << "the stray byte is shown escaped: " << error;
    EXPECT_TRUE(is_valid_utf8(error));
    EXPECT_NO_THROW((void)status->dump());
}

TEST_F(HostileCrcon, ProxyReplyThatIsNotUtf8IsAnsweredWithAnError)
{
    ASSERT_TRUE(listen_crcon_requests(app.handle(), clients).ok());
    server.set(kStats, reply(200, kLatin1Stats));
    proxy("latin1", "get_live_game_stats");
    ASSERT_TRUE(app.run_until([&] { return replies().size() == 1; })) << "the reply was lost";
    const Json answer = replies()[0].payload;
    EXPECT_EQ(answer["id"], "latin1");
    EXPECT_EQ(answer["ok"], false);
    EXPECT_NE(answer["error"].get<std::string>().find("\\xE9"), std::string::npos) << answer.dump();
}

TEST_F(HostileCrcon, ProxyRunsFourAtOnceQueuesThirtyTwoAndRefusesTheRestAtOnce)
{
    ASSERT_TRUE(listen_crcon_requests(app.handle(), clients).ok());
    server.set(kInfo, reply(200, R"({"n":1})"));
    server.close_gate();
    constexpr int kSent = 40;
    for (int i = 0; i < kSent; ++i) {
        proxy("r" + std::to_string(i));
    }
    ASSERT_TRUE(app.run_until([&] { return server.waiting() == kProxyMaxRunning; }));
    // Given the HTTP pool's spare threads a moment, still only four are in flight.
    app.run_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(server.waiting(), kProxyMaxRunning);

    // Those past the 4 running and 32 waiting heard at once, while the gate is still shut.
    const auto refused = replies();
    ASSERT_EQ(refused.size(), kSent - kProxyMaxRunning - kProxyMaxWaiting);
    for (const auto& r : refused) {
        EXPECT_EQ(r.payload["error"], "too many requests: 4 running and 32 waiting") << r.payload.dump();
    }
    EXPECT_EQ(refused.front().payload["id"], "r36");

    server.open_gate();
    ASSERT_TRUE(app.run_until([&] { return replies().size() == static_cast<std::size_t>(kSent); }));
    int answered = 0;
    for (const auto& r : replies()) {
        answered += r.payload["ok"] == true ? 1 : 0;
    }
    EXPECT_EQ(answered, kProxyMaxRunning + kProxyMaxWaiting);
    // A new request after the rush is served again.
    proxy("after");
    ASSERT_TRUE(app.run_until([&] { return replies().size() == kSent + 1U; }));
    EXPECT_EQ(replies().back().payload["ok"], true);
}

TEST_F(HostileCrcon, SlowServersDoNotHoldTheBlockingPool)
{
    ASSERT_TRUE(listen_crcon_requests(app.handle(), clients).ok());
    configure(kBase);
    server.set(kStats, reply(200, stats_body(100, "")));
    server.close_gate(kStats);
    ASSERT_TRUE(call("start_live_feed").ok());
    for (int i = 0; i < 8; ++i) {
        proxy("slow" + std::to_string(i), "get_live_game_stats");
    }
    // The poller's request and four proxy requests hang; four more wait for a turn.
    ASSERT_TRUE(app.run_until([&] { return server.waiting() == kProxyMaxRunning + 1; }));

    // Recognition's pool still takes work at once.
    std::atomic<bool> ran{false};
    auto work = [&ran] {
        ran = true;
        return 1;
    };
    EXPECT_NO_THROW(app.run(run_blocking(app.handle().blocking(), std::move(work))));
    EXPECT_TRUE(ran.load());
}

TEST_F(HostileCrcon, TickOfAStoppedRunInstallsNoBaselineAfterARestart)
{
    configure(kBase);
    // The old run's tick has passed its last cancellation check when the restart's stop comes.
    const RunGeneration old_run = feed->generation();
    const RunGeneration new_run = feed->stop();
    ASSERT_NE(old_run, new_run);
    server.push(kStats, reply(200, stats_body(100, R"({"player":"A","player_id":"1","kills":0})")));
    app.run(run_tick(*feed, old_run, fetch(), emit(), [] { return false; }));
    EXPECT_TRUE(feed->status().last_snapshot_ts == std::nullopt) << "a stopped run changed the status";

    // The new run's first tick is its baseline: no kills inferred against the old run's totals.
    server.push(kStats, reply(200, stats_body(105, R"({"player":"A","player_id":"1","kills":3,
        "weapons":{"MP40":3},"most_killed":{"B":3}})")));
    app.run(run_tick(*feed, new_run, fetch(), emit(), [] { return false; }));
    EXPECT_TRUE(app.pages.events_named("kill-event").empty());
    EXPECT_EQ(feed->status().last_snapshot_ts, 105.0);
}

TEST_F(HostileCrcon, StartOvertakenByAStopLeavesTheFeedStopped)
{
    // A start whose own stop has been followed by another: its task is cancelled and it may not
    // mark the feed connected.
    const RunGeneration run = feed->stop();
    (void)feed->stop();
    auto strand = app.handle().new_strand();
    auto task = std::make_shared<PollTask>(strand);
    EXPECT_FALSE(feed->replace_task(task, run));
    EXPECT_TRUE(task->cancelled());
    EXPECT_FALSE(feed->update_status(run, [](FeedStatus& s) { s.connected = true; }));
    EXPECT_FALSE(feed->status().connected);
}

}  // namespace
}  // namespace varnel
