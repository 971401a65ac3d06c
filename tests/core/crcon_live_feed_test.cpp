// SPDX-License-Identifier: MIT
#include "live_feed/live_feed_service.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include "async/run_elsewhere.hpp"
#include "core/crcon_fake_http.hpp"
#include "fakes/fake_app.hpp"

namespace varnel {
namespace {

using testing::FakeApp;
using testing::FakeHttpClient;
using testing::FakeHttpServer;
using testing::reply;

// Drives the live feed against a fake HTTP server: commands go in through the command table,
// replies are scripted by address, and results are read back from the status command and from the
// events that pages receive. Ticks are run in two ways. Tests of starting and stopping let the
// real poller work and wait for conditions with run_until, while tests of tick results call the
// fixture's tick(), which runs a single tick to its end without a poller. In both cases the reply
// must be scripted before the tick that fetches it, and the address must be configured first.
constexpr const char* kBase = "http://crcon.test:8010";
// Has to equal the address that the feed builds from kBase, character for character, because
// replies are scripted and requests are counted by address.
const std::string kStats = std::string(kBase) + "/api/get_live_game_stats";
const std::string kInfo = std::string(kBase) + "/api/get_public_info";

// `players` is pasted in as raw JSON: zero or more records joined by commas, so an empty string
// gives an empty stats array. std::to_string writes six decimals, so 100 is sent as 100.000000 and
// 1700000000.5 as 1700000000.500000.
std::string stats_body(double ts, const std::string& players, bool failed = false)
{
    return R"({"result":{"snapshot_timestamp":)" + std::to_string(ts) + R"(,"stats":[)" + players + R"(]},"failed":)" +
           (failed ? "true" : "false") + "}";
}

std::string info_body(double start)
{
    return R"({"result":{"current_map":{"start":)" + std::to_string(start) + "}}}";
}

// Joins one LiveFeed, a fake app and a fake server. Public info is scripted with start 1000 from
// the outset, so the probe made by a start succeeds unless a test replaces that reply.
class CrconLiveFeed : public ::testing::Test {
protected:
    CrconLiveFeed()
    {
        // The commands work on the same feed object that the tests look into, so the effect of a
        // command can be checked through feed->config() and feed->active_pollers().
        add_live_feed_commands(commands, feed, app.handle());
        server.set(kInfo, reply(200, info_body(1000)));
    }
    ~CrconLiveFeed() override
    {
        // The order matters: a request held at a closed gate would keep its poller from ending, so
        // the gate opens first, then the feed stops, then the loop runs until no poller is left.
        // Without that wait a poller could still be using the members while they are destroyed.
        server.open_gate();
        feed->stop();
        app.run_until([this] { return feed->active_pollers() == 0; });
    }

    // Runs a command to its end on the fake app's loop and hands back its result. `name` has to be
    // a registered command, because what find() returns is used directly.
    CommandResult call(const std::string& name, Json args = Json::object())
    {
        std::optional<CommandResult> result;
        auto task = commands.find(name)->run_task(std::move(args));
        // The coroutine reaches `result` and `task` through the lambda's captures, and the lambda
        // is a temporary that lives only to the end of this statement. app.run therefore has to
        // finish the coroutine before it returns, and the dereference below relies on the same
        // thing.
        app.run([&]() -> asio::awaitable<void> { result = co_await std::move(task); }());
        return std::move(*result);
    }
    Json status() { return *call("get_live_feed_status"); }
    // An omitted id or name is sent as an empty string, not left out, because the command refuses
    // a config that lacks a field. ASSERT_TRUE leaves only this helper when it fails; the calling
    // test carries on.
    void configure(const std::string& url, const std::string& id = "", const std::string& name = "")
    {
        auto done = call("set_crcon_config", Json{{"config", {{"url", url}, {"my_player_id", id}, {"my_player_name", name}}}});
        ASSERT_TRUE(done.ok()) << done.error();
    }
    // Spawns `task` without waiting for it; `done` gets whether it succeeded.
    void spawn(asio::awaitable<CommandResult> task, std::function<void(bool)> done)
    {
        // co_spawn gets the callable, not a coroutine already made from it, so asio keeps the
        // lambda and the task and callback moved into it alive until the coroutine ends. It must
        // be mutable so that the task can be moved out for co_await.
        asio::co_spawn(
            app.handle().new_strand(),
            [task = std::move(task), done = std::move(done)]() mutable -> asio::awaitable<void> {
                const auto result = co_await std::move(task);
                done(result.ok());
            },
            [](const std::exception_ptr&) {});
    }
    // One tick as the polling task runs it.
    void tick()
    {
        // Serves the request on the app's blocking pool, so the tick awaits its reply as a
        // coroutine. `url` is moved into the work because the work may run after this lambda's own
        // parameters are gone.
        const Fetch fetch = [this](std::string url, BodyRead read) {
            auto work = [this, url = std::move(url), read] { return server.serve(url, read, "varnel/0.1"); };
            return run_blocking(app.handle().blocking(), std::move(work));
        };
        const EventSink emit = [this](std::string_view name, const Json& payload) {
            (void)app.handle().emit(name, payload);
        };
        // Returns once the tick is over, which is why tests can read status() and the page events
        // right after tick() without waiting.
        app.run(run_tick(*feed, fetch, emit, [] { return false; }));
    }

    // Members are built in this order and destroyed in reverse. The client inside `feed` is made
    // from `server`, so `server` has to stay above it.
    FakeHttpServer server;
    FakeApp app;
    std::shared_ptr<LiveFeed> feed = std::make_shared<LiveFeed>(std::make_unique<FakeHttpClient>(server, "varnel/0.1"));
    CommandTable commands;
};

TEST_F(CrconLiveFeed, StatusRightAfterStartUp)
{
    // Comparing the dumped text also fixes the key order and tells null from an empty string or 0:
    // before any snapshot the timestamp is null, while the player count is 0.
    EXPECT_EQ(status().dump(),
              R"({"connected":false,"url":"","last_snapshot_ts":null,"last_error":null,"players_tracked":0})");
}

struct StartFailure {
    const char* name;
    // nullptr means that no config is set at all, which is a different case from a configured
    // address made of blanks.
    const char* url;
    // The answer to the probe that start_live_feed sends to the public info address.
    Result<HttpReply> probe;
    const char* error;
};

class CrconStartFailures : public CrconLiveFeed, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(CrconStartFailures, FailWithTextAndChangeNothing)
{
    const auto& c = GetParam();
    if (c.url != nullptr) {
        configure(c.url);
    }
    server.set(kInfo, c.probe);
    // The whole status is compared before and after, so a failed start may not even leave its
    // message in last_error; the text goes to the caller alone.
    const auto before = status();
    const auto started = call("start_live_feed");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.error);
    EXPECT_EQ(status(), before);
    EXPECT_EQ(feed->active_pollers(), 0);
}

// The first two rows script a good probe reply, so their error can only come from the address
// check. The blank address mixes ASCII blanks with multi-byte ones and must still count as not
// configured. 599 has no standard phrase, so a fixed text stands in its place.
INSTANTIATE_TEST_SUITE_P(
    Probe, CrconStartFailures,
    ::testing::Values(
        StartFailure{"never_configured", nullptr, reply(200), "CRCON URL not configured"},
        StartFailure{"blanks_only", " \t\n\xE3\x80\x80\xC2\xA0", reply(200), "CRCON URL not configured"},
        StartFailure{"connection_refused", kBase, make_error("Could not connect to server"),
                     "connection failed: Could not connect to server"},
        StartFailure{"not_found", kBase, reply(404), "CRCON probe returned 404 Not Found"},
        StartFailure{"no_standard_phrase", kBase, reply(599), "CRCON probe returned 599 <unknown status code>"}),
    [](const ::testing::TestParamInfo<StartFailure>& row) { return std::string(row.param.name); });

TEST_F(CrconLiveFeed, FailedStartLeavesARunningFeedRunning)
{
    configure(kBase);
    server.set(kStats, reply(200, stats_body(100, R"({"player":"A","player_id":"1"})")));
    ASSERT_TRUE(call("start_live_feed").ok());
    // Both conditions are needed: the server counts the request before the tick has stored its
    // players, so the count alone could be reached too early for the checks below.
    app.run_until([&] { return server.count(kStats) == 1 && status()["players_tracked"] == 1; });
    server.set(kInfo, reply(404));
    EXPECT_EQ(call("start_live_feed").error(), "CRCON probe returned 404 Not Found");
    EXPECT_TRUE(status()["connected"].get<bool>());
    EXPECT_EQ(status()["players_tracked"], 1);
    EXPECT_EQ(feed->active_pollers(), 1);
}

TEST_F(CrconLiveFeed, AddressIsTrimmedForProbeAndPollerButKeptInStatus)
{
    // Blanks and slashes are treated differently. Status shows the address with the blanks gone
    // but "/crcon//" kept, while requests go to "/crcon/api/...", with the trailing slashes
    // dropped as well.
    configure(std::string(" \t") + kBase + "/crcon// \n");
    const std::string base = std::string(kBase) + "/crcon";
    server.set(base + "/api/get_public_info", reply(200, info_body(5)));
    server.set(base + "/api/get_live_game_stats", reply(200, stats_body(100, "")));
    ASSERT_TRUE(call("start_live_feed").ok());
    app.run_until([&] { return server.count(base + "/api/get_live_game_stats") == 1; });
    const auto seen = server.requests();
    // At least two, not exactly two, because the tick may already have gone on to its next
    // request. It is an assertion since the lines below index the first two.
    ASSERT_GE(seen.size(), 2U);
    EXPECT_EQ(seen[0].url, base + "/api/get_public_info");
    // The probe judges by the status code alone, so it must ask for the body to be left unread.
    EXPECT_EQ(seen[0].read, BodyRead::never);
    EXPECT_EQ(seen[0].user_agent, "varnel/0.1");
    EXPECT_EQ(seen[1].url, base + "/api/get_live_game_stats");
    EXPECT_EQ(status()["url"], std::string(kBase) + "/crcon//");
    EXPECT_TRUE(status()["connected"].get<bool>());
}

TEST_F(CrconLiveFeed, FirstTickAtOnceCountsDistinctPlayers)
{
    configure(kBase);
    // Three records but only the ids 1 and 2, so the expected count is 2: players are told apart
    // by id, and a different name under a known id adds nobody.
    server.set(kStats, reply(200, stats_body(1700000000.5, R"({"player":"A","player_id":"1"},
        {"player":"A again","player_id":"1"},{"player":"B","player_id":"2"})")));
    ASSERT_TRUE(call("start_live_feed").ok());
    ASSERT_TRUE(app.run_until([&] { return !status()["last_snapshot_ts"].is_null(); }));
    EXPECT_EQ(status()["last_snapshot_ts"], 1700000000.5);
    EXPECT_EQ(status()["players_tracked"], 2);
    EXPECT_TRUE(status()["last_error"].is_null());
}

struct TickFailure {
    const char* name;
    // The reply for the second of three ticks; the ones around it are good.
    Result<HttpReply> stats;
    const char* error;
};

class CrconTickFailures : public CrconLiveFeed, public ::testing::WithParamInterface<TickFailure> {};

// The first tick stores values worth keeping, the second may change only last_error, and the third
// must clear it. The third snapshot has no players, so a count of 0 proves that it was really
// taken over and that the old 1 was not just left standing.
TEST_P(CrconTickFailures, RecordErrorKeepLastGoodValuesThenRecover)
{
    configure(kBase);
    server.push(kStats, reply(200, stats_body(100, R"({"player":"A","player_id":"1"})")));
    tick();
    server.push(kStats, GetParam().stats);
    tick();
    auto s = status();
    EXPECT_EQ(s["last_error"], GetParam().error);
    EXPECT_EQ(s["last_snapshot_ts"], 100.0);
    EXPECT_EQ(s["players_tracked"], 1);

    server.push(kStats, reply(200, stats_body(105, "")));
    tick();
    s = status();
    EXPECT_TRUE(s["last_error"].is_null());
    EXPECT_EQ(s["last_snapshot_ts"], 105.0);
    EXPECT_EQ(s["players_tracked"], 0);
}

// A reply that arrived with status 200 but whose body could not be read in full: the second field
// stays empty and the third holds the reason. The rows expect such a reason behind "json: ",
// whereas a request that got no reply is reported behind "http: ".
HttpReply body_failure(std::string text)
{
    return HttpReply{200, {}, std::move(text)};
}

// The crcon_failed row carries a well-formed snapshot with timestamp 200, yet the test still
// expects 100 afterwards: a reply marked as failed is not used even when its data can be read.
INSTANTIATE_TEST_SUITE_P(
    Stats, CrconTickFailures,
    ::testing::Values(
        TickFailure{"request_failed", make_error("Operation timed out after 10000 milliseconds"),
                    "http: Operation timed out after 10000 milliseconds"},
        TickFailure{"status_503", reply(503, "busy"), "HTTP 503 Service Unavailable"},
        TickFailure{"body_cut_off", body_failure("Transferred a partial file"), "json: Transferred a partial file"},
        TickFailure{"body_too_large", body_failure("reply body larger than 64 MiB"),
                    "json: reply body larger than 64 MiB"},
        TickFailure{"html", reply(200, "<html>oops</html>"),
                    "json: parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
                    "last read: '<'"},
        TickFailure{"result_null", reply(200, R"({"result":null,"failed":true})"),
                    "json: invalid type: null, expected LiveStatsResult as an object or array at result"},
        TickFailure{"crcon_failed", reply(200, stats_body(200, R"({"player":"B","player_id":"2"})", true)),
                    "CRCON reports failed"}),
    [](const ::testing::TestParamInfo<TickFailure>& row) { return std::string(row.param.name); });

TEST_F(CrconLiveFeed, PublicInfoFailureIsNoTickErrorAndKillsStillFlow)
{
    // Only a name is configured, in lower case. It has to match the player "Able" regardless of
    // case for is_me_killer to come out true below.
    configure(kBase, "", "able");
    // The two ticks meet two kinds of trouble, first an error status and then a body that is not
    // JSON. Neither may reach last_error or hold back the kills.
    server.set(kInfo, reply(500));
    server.push(kStats, reply(200, stats_body(100, R"({"player":"Able","player_id":"1"})")));
    tick();
    server.set(kInfo, reply(200, "garbage"));
    server.push(kStats, reply(200, stats_body(105, R"({"player":"Able","player_id":"1","kills":1,
        "weapons":{"MP40":1},"most_killed":{"Baker":1}})")));
    tick();
    EXPECT_TRUE(status()["last_error"].is_null());
    const auto kills = app.pages.events_named("kill-event");
    ASSERT_EQ(kills.size(), 1U);
    // The timestamp was sent as 105.000000 and leaves as the integer 105. The kill comes from
    // comparing two snapshots: Able had 0 kills in the first and 1 in the second, with the weapon
    // and victim taken from the maps.
    EXPECT_EQ(kills[0].payload.dump(),
              R"({"ts":105,"killer_name":"Able","killer_id":"1","victim_name":"Baker","weapon":"MP40",)"
              R"("is_teamkill":false,"is_me_killer":true,"is_me_victim":false})");
}

TEST_F(CrconLiveFeed, ImplausibleTickIsAnErrorWithoutEventsAndTheNextTickGoesOnFromIt)
{
    configure(kBase);
    server.push(kStats, reply(200, stats_body(100, R"({"player":"A","player_id":"1"},{"player":"B","player_id":"2"})")));
    tick();
    // A gains 700 kills and B 800 within one tick, 1500 in all, which is rejected as a whole
    // instead of being sent out as 1500 events.
    server.push(kStats, reply(200, stats_body(105, R"({"player":"A","player_id":"1","kills":700,"weapons":{"K":700}},
        {"player":"B","player_id":"2","kills":800,"most_killed":{"A":800}})")));
    tick();
    EXPECT_EQ(status()["last_error"], "implausible tick: 1500 kills");
    EXPECT_EQ(status()["last_snapshot_ts"], 105.0);
    EXPECT_TRUE(app.pages.events_named("kill-event").empty());

    // Shows that the rejected snapshot became the new baseline. Against its 700 and 800 kills only
    // one is new; against the first snapshot there would be 701 + 800 = 1501, and the tick would
    // be rejected again.
    server.push(kStats, reply(200, stats_body(110, R"({"player":"A","player_id":"1","kills":701,"weapons":{"K":701}},
        {"player":"B","player_id":"2","kills":800,"most_killed":{"A":800}})")));
    tick();
    EXPECT_TRUE(status()["last_error"].is_null());
    EXPECT_EQ(app.pages.events_named("kill-event").size(), 1U);
}

// The same two ticks with the players' records as objects and as arrays give the same kills.
struct PlayerForms {
    const char* name;
    // `before` sets the baseline and `after` holds the totals one tick later, both as raw JSON for
    // stats_body().
    std::string before;
    std::string after;
};

// GoogleTest finds this overload through the namespace of its argument when it prints a parameter.
// Without it the struct would be printed as raw bytes.
void PrintTo(const PlayerForms& c, std::ostream* os) { *os << c.name; }

class CrconRecordForms : public CrconLiveFeed, public ::testing::WithParamInterface<PlayerForms> {};

TEST_P(CrconRecordForms, KillsDoNotDependOnTheRecordForm)
{
    configure(kBase);
    server.push(kStats, reply(200, stats_body(100, GetParam().before)));
    tick();
    server.push(kStats, reply(200, stats_body(105, GetParam().after)));
    tick();
    EXPECT_TRUE(status()["last_error"].is_null());
    std::vector<std::string> kills;
    for (const auto& event : app.pages.events_named("kill-event")) {
        kills.push_back(event.payload["killer_name"].get<std::string>() + " " +
                        event.payload["victim_name"].get<std::string>() + " " +
                        event.payload["weapon"].get<std::string>());
    }
    // A count that rises by 2 gives two events, hence the repeated first entry. The comparison
    // covers the order of the events too.
    EXPECT_EQ(kills, (std::vector<std::string>{"Able Baker MP40", "Able Baker MP40", "Baker Able GRENADE"}));
}

// In the "both" row each player also changes form between the ticks: Able goes from array to
// object and Baker from object to array. Comparing snapshots must therefore work on the values
// read, not on the JSON.
INSTANTIATE_TEST_SUITE_P(
    Stats, CrconRecordForms,
    ::testing::Values(
        PlayerForms{"objects", R"({"player":"Able","player_id":"1"},{"player":"Baker","player_id":"2"})",
                    R"({"player":"Able","player_id":"1","kills":2,"weapons":{"MP40":2},"most_killed":{"Baker":2}},
                       {"player":"Baker","player_id":"2","kills":1,"weapons":{"GRENADE":1},"most_killed":{"Able":1}})"},
        PlayerForms{"arrays", R"(["Able","1"],["Baker","2",0,0,{},{}])",
                    R"(["Able","1",2,0,{"MP40":2},{"Baker":2}],["Baker","2",1,0,{"GRENADE":1},{"Able":1}])"},
        PlayerForms{"both", R"(["Able","1"],{"player":"Baker","player_id":"2"})",
                    R"({"player":"Able","player_id":"1","kills":2,"weapons":{"MP40":2},"most_killed":{"Baker":2}},
                       ["Baker","2",1,0,{"GRENADE":1},{"Able":1}])"}),
    [](const ::testing::TestParamInfo<PlayerForms>& row) { return std::string(row.param.name); });

TEST_F(CrconLiveFeed, NewMapStartEmitsMatchResetToPages)
{
    configure(kBase);
    server.push(kStats, reply(200, stats_body(100, R"({"player":"A","player_id":"1","kills":5})")));
    tick();
    // The start moves from 1000 to 2000.9, which marks a new match. A's kills rise from 5 to 6 in
    // the same tick, but the two totals belong to different matches, so no kill event may come of
    // it.
    server.set(kInfo, reply(200, info_body(2000.9)));
    server.push(kStats, reply(200, stats_body(105, R"({"player":"A","player_id":"1","kills":6,"weapons":{"K":6}})")));
    tick();
    EXPECT_EQ(app.pages.events_named("match-reset").size(), 1U);
    EXPECT_TRUE(app.pages.events_named("match-reset")[0].payload.is_null());
    EXPECT_TRUE(app.pages.events_named("kill-event").empty());
}

TEST_F(CrconLiveFeed, StopKeepsUrlAndErrorClearsTheRest)
{
    configure(kBase);
    server.set(kStats, reply(200, stats_body(100, R"({"player":"A","player_id":"1"})")));
    ASSERT_TRUE(call("start_live_feed").ok());
    ASSERT_TRUE(app.run_until([&] { return status()["players_tracked"] == 1; }));
    // Planted by hand because the scripted replies all succeed, and the test needs an error that
    // stop has to keep.
    feed->update_status([](FeedStatus& s) { s.last_error = "HTTP 502 Bad Gateway"; });
    ASSERT_TRUE(call("stop_live_feed").ok());
    EXPECT_EQ(status().dump(), std::string(R"({"connected":false,"url":")") + kBase +
                                   R"(","last_snapshot_ts":null,"last_error":"HTTP 502 Bad Gateway","players_tracked":0})");
    // The poller's end is awaited separately, as the stop command may return before the poller has
    // finished.
    EXPECT_TRUE(app.run_until([&] { return feed->active_pollers() == 0; }));
    // Stopping again is harmless.
    EXPECT_TRUE(call("stop_live_feed").ok());
}

TEST_F(CrconLiveFeed, StopDuringARequestEndsThePollerWithoutTouchingState)
{
    configure(kBase);
    server.set(kStats, reply(200, stats_body(100, R"({"player":"A","player_id":"1"})")));
    // Holds the stats request inside the server, so that the stop below is sure to arrive while
    // the request is in flight; waiting() == 1 confirms that it got there.
    server.close_gate(kStats);
    ASSERT_TRUE(call("start_live_feed").ok());
    ASSERT_TRUE(app.run_until([&] { return server.waiting() == 1; }));
    ASSERT_TRUE(call("stop_live_feed").ok());
    // The good reply comes through only now, after the stop, and has to be dropped: the timestamp
    // must still be null.
    server.open_gate();
    ASSERT_TRUE(app.run_until([&] { return feed->active_pollers() == 0; }));
    EXPECT_TRUE(status()["last_snapshot_ts"].is_null());
    EXPECT_EQ(server.count(kInfo), 1U);  // the probe only: no further step of the tick ran
}

TEST_F(CrconLiveFeed, RacingStartsAndStopsLeaveExactlyOnePoller)
{
    configure(kBase);
    server.set(kStats, reply(200, stats_body(100, "")));
    int finished = 0;
    // Four starts, with one stop queued after the second, each spawned on a strand of its own so
    // that their steps can interleave. All four starts must report success, even one whose poller
    // is then ended by another call.
    for (int i = 0; i < 4; ++i) {
        spawn(start_live_feed(feed, app.handle()), [&](bool ok) { finished += ok ? 1 : 0; });
        if (i == 1) {
            spawn(commands.find("stop_live_feed")->run_task(Json::object()), [](bool) {});
        }
    }
    ASSERT_TRUE(app.run_until([&] { return finished == 4; }));
    ASSERT_TRUE(app.run_until([&] { return feed->active_pollers() == 1; }));
    // Still one after the survivors' first ticks have settled.
    const auto ticks = server.count(kStats);
    // The condition is constantly false, so this simply runs the loop for 50 ms and gives a
    // surplus poller time to show itself. That is far below the 5000 ms poll period, so at most
    // one more stats request is allowed, for a first tick still under way.
    app.run_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(feed->active_pollers(), 1);
    EXPECT_LE(server.count(kStats), ticks + 1);
}

TEST_F(CrconLiveFeed, ConfigIsReplacedWholeAndBadOnesAreRefused)
{
    configure("http://a", "1", "Me");
    configure("http://b");
    const auto config = feed->config();
    EXPECT_EQ(config.url, "http://b");
    EXPECT_EQ(config.my_player_id, "");
    EXPECT_EQ(config.my_player_name, "");
    const auto refused = call("set_crcon_config", Json{{"config", {{"url", "http://c"}, {"my_player_id", ""}}}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "invalid args `config` for command set_crcon_config: missing field `my_player_name`");
    EXPECT_EQ(feed->config().url, "http://b");
}

TEST_F(CrconLiveFeed, NewConfigTakesEffectAtNextTickWithoutNewProbe)
{
    configure(kBase);
    server.set(kStats, reply(200, stats_body(100, "")));
    tick();
    configure("http://other.test");
    server.set("http://other.test/api/get_live_game_stats", reply(200, stats_body(105, "")));
    tick();
    EXPECT_EQ(server.count("http://other.test/api/get_live_game_stats"), 1U);
    // One request is the tick's own. A probe set off by the config change would make it two.
    EXPECT_EQ(server.count("http://other.test/api/get_public_info"), 1U);
}

struct DueCase {
    const char* name;
    int fired_after_due_ms;
    int next_due_after_due_ms;
};

class CrconTickSchedule : public ::testing::TestWithParam<DueCase> {};

// A late tick moves the schedule: 7000 ms late gives 7000 + 5000 = 12000, so missed ticks are not
// made up in a burst. A delay of 2 ms still gives 5000, counted from the due time, so small timer
// delays do not add up.
TEST_P(CrconTickSchedule, LateTickRestartsTheSchedule)
{
    // One hour is arbitrary, since only distances from `due` are compared.
    const auto due = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    const auto next = next_tick_due(due, due + std::chrono::milliseconds(GetParam().fired_after_due_ms), kPollPeriod);
    EXPECT_EQ(next - due, std::chrono::milliseconds(GetParam().next_due_after_due_ms));
}

INSTANTIATE_TEST_SUITE_P(Due, CrconTickSchedule,
                         ::testing::Values(DueCase{"on_time", 0, 5000}, DueCase{"timer_jitter", 2, 5000},
                                           DueCase{"late_by_a_slow_tick", 7000, 12000},
                                           DueCase{"late_by_two_periods", 12500, 17500}),
                         [](const ::testing::TestParamInfo<DueCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace varnel
