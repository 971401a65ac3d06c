// SPDX-License-Identifier: MIT
#include "crcon_proxy/crcon_proxy.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/crcon_fake_http.hpp"
#include "fakes/fake_app.hpp"

namespace varnel {
namespace {

using testing::FakeApp;
using testing::FakeHttpClientFactory;
using testing::FakeHttpServer;
using testing::reply;

// Tests the proxy that answers a page's "crcon-req" event with a "crcon-res" event: the request
// names an address and an endpoint, and the answer repeats its id with either the fetched JSON or
// an error text. The fixture starts the listener before the test body, sends requests as
// serialised events and reads the answers from the events recorded for pages. The fake server
// records what was fetched, so the tests can also check that a refused request causes no fetch.
// Replies must be scripted before the request that needs them.
class CrconProxy : public ::testing::Test {
protected:
    CrconProxy() { EXPECT_TRUE(listen_crcon_requests(app.handle(), clients).ok()); }

    // Emits "crcon-req" as a page does and waits for `replies` answers in all.
    void request(const Json& payload, std::size_t replies = 1)
    {
        (void)app.events.emit_serialised("crcon-req", payload.dump());
        // The outcome of the wait is not checked here. If no answer comes, last_reply() gives a
        // null value and the test has to notice that.
        app.run_until([&] { return app.pages.events_named("crcon-res").size() >= replies; });
    }
    Json last_reply()
    {
        const auto replies = app.pages.events_named("crcon-res");
        return replies.empty() ? Json() : replies.back().payload;
    }

    FakeHttpServer server;
    FakeApp app;
    // Shared with the listener, so a test can still make client building fail, or count the
    // clients built, after the listener has started.
    std::shared_ptr<FakeHttpClientFactory> clients = std::make_shared<FakeHttpClientFactory>(server);
};

struct ProxyCase {
    const char* name;
    const char* url;
    const char* endpoint;
    const char* requested;  // the address fetched; nullptr: nothing may be fetched
    // Not used when `requested` is nullptr; those rows hold a plain 200 only to fill the field.
    Result<HttpReply> upstream;
    const char* error;  // nullptr: success
};

class CrconProxyTable : public CrconProxy, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(CrconProxyTable, AnswersWithIdAndOutcome)
{
    const auto& c = GetParam();
    if (c.requested != nullptr) {
        server.set(c.requested, c.upstream);
    }
    request(Json{{"id", "r-1"}, {"url", c.url}, {"endpoint", c.endpoint}});
    const Json answer = last_reply();
    ASSERT_TRUE(answer.is_object()) << "no reply";
    const auto seen = server.requests();
    if (c.requested == nullptr) {
        EXPECT_TRUE(seen.empty()) << seen.front().url;
    } else {
        // Exactly one fetch: the proxy must neither probe first nor try again.
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_EQ(seen[0].url, c.requested);
        EXPECT_EQ(seen[0].user_agent, kProxyUserAgent);
    }
    if (c.error == nullptr) {
        ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
        // The scripted body is parsed and dumped again so that its spacing does not matter.
        // Comparing whole texts also rules out further members in the answer.
        EXPECT_EQ(answer.dump(), R"({"id":"r-1","json":)" + Json::parse(c.upstream->body).dump() + R"(,"ok":true})");
    } else {
        EXPECT_EQ(answer.dump(), Json({{"error", c.error}, {"id", "r-1"}, {"ok", false}}).dump());
    }
}

constexpr const char* kStatsAt = "http://h:8010/api/get_live_game_stats";
constexpr const char* kInfoAt = "http://h:8010/api/get_public_info";

// The first row shows that only the HTTP status and valid JSON count: a body that says "failed" is
// still passed on with ok true. endpoint_checked_before_url is wrong in both parts, so its error
// text tells which check comes first. Endpoint names must match exactly, with no trimming or
// change of case, while the address is trimmed of blanks and trailing slashes.
INSTANTIATE_TEST_SUITE_P(
    Requests, CrconProxyTable,
    ::testing::Values(
        ProxyCase{"success_passes_body_even_if_failed", "http://h:8010", "get_public_info", kInfoAt,
                  reply(200, R"({"result":null,"failed":true,"error":"boom"})"), nullptr},
        ProxyCase{"blanks_and_slashes_trimmed", " \t http://h:8010// \n", "get_live_game_stats", kStatsAt,
                  reply(200, R"({"result":{"stats":[]}})"), nullptr},
        ProxyCase{"endpoint_trailing_blank", "http://h:8010", "get_public_info ", nullptr, reply(200),
                  "endpoint not allowed"},
        ProxyCase{"endpoint_in_capitals", "http://h:8010", "GET_PUBLIC_INFO", nullptr, reply(200),
                  "endpoint not allowed"},
        ProxyCase{"other_endpoint", "http://h:8010", "get_players", nullptr, reply(200), "endpoint not allowed"},
        ProxyCase{"endpoint_checked_before_url", "ftp://h", "do_kick", nullptr, reply(200), "endpoint not allowed"},
        ProxyCase{"other_scheme", "ftp://h:8010", "get_public_info", nullptr, reply(200), "invalid url"},
        ProxyCase{"scheme_in_capitals", "HTTP://h:8010", "get_public_info", nullptr, reply(200), "invalid url"},
        ProxyCase{"scheme_alone", "http://", "get_public_info", nullptr, reply(200), "invalid url"},
        ProxyCase{"request_failed", "http://h:8010", "get_public_info", kInfoAt, make_error("Connection refused"),
                  "http: Connection refused"},
        ProxyCase{"upstream_503", "http://h:8010", "get_public_info", kInfoAt, reply(503, "{}"),
                  "upstream HTTP 503 Service Unavailable"},
        ProxyCase{"html_body", "http://h:8010", "get_public_info", kInfoAt, reply(200, "<!doctype html>"),
                  "json: parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
                  "last read: '<'"},
        ProxyCase{"body_cut_off", "http://h:8010", "get_public_info", kInfoAt,
                  HttpReply{200, "", std::string("reply body larger than 64 MiB")},
                  "json: reply body larger than 64 MiB"}),
    [](const ::testing::TestParamInfo<ProxyCase>& row) { return std::string(row.param.name); });

TEST_F(CrconProxy, UnreadablePayloadsGetNoReply)
{
    server.set(kInfoAt, reply(200, "{}"));
    // In turn: an id that is a number, a missing endpoint, a bare string, and an id given twice.
    // None can be read as a request, so there is no id to trust for an error answer.
    for (const char* payload : {R"({"id":1,"url":"http://h:8010","endpoint":"get_public_info"})",
                                R"({"id":"1","url":"http://h:8010"})", R"("text")", R"({"id":"1","id":"2"})"}) {
        (void)app.events.emit_serialised("crcon-req", payload);
    }
    // A readable request sent last still gets its answer; the others never do.
    request(Json{{"id", "last"}, {"url", "http://h:8010"}, {"endpoint", "get_public_info"}});
    // Runs the loop for another 30 ms, so that a late answer to one of the bad payloads would
    // still be counted.
    app.run_until([] { return false; }, std::chrono::milliseconds(30));
    const auto replies = app.pages.events_named("crcon-res");
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].payload["id"], "last");
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(CrconProxy, ClientBuildFailureIsReported)
{
    // Set after the fixture has started the listener, so the expected error can only appear if the
    // client is built when a request comes in.
    clients->fail_with("cannot read the root certificate list /nowhere");
    request(Json{{"id", "c"}, {"url", "https://h"}, {"endpoint", "get_public_info"}});
    EXPECT_EQ(last_reply()["error"], "client: cannot read the root certificate list /nowhere");
}

TEST_F(CrconProxy, ConcurrentRequestsEachGetTheirOwnAnswerAndClient)
{
    server.set(kInfoAt, reply(200, R"({"which":"info"})"));
    server.set(kStatsAt, reply(200, R"({"which":"stats"})"));
    // Without an address the gate holds requests to both endpoints, which is what lets the test
    // see two of them waiting at once.
    server.close_gate();
    (void)app.events.emit_serialised("crcon-req", R"({"id":"a","url":"http://h:8010","endpoint":"get_public_info"})");
    (void)app.events.emit_serialised("crcon-req",
                                     R"({"id":"b","url":"http://h:8010","endpoint":"get_live_game_stats"})");
    // Both are in flight at once before either is answered.
    ASSERT_TRUE(app.run_until([&] { return server.waiting() == 2; }));
    server.open_gate();
    ASSERT_TRUE(app.run_until([&] { return app.pages.events_named("crcon-res").size() == 2; }));
    std::map<std::string, std::string> by_id;
    for (const auto& e : app.pages.events_named("crcon-res")) {
        // The answers may arrive in either order, so they are matched by id and not by position.
        by_id[e.payload["id"].get<std::string>()] = e.payload["json"]["which"].get<std::string>();
    }
    EXPECT_EQ(by_id, (std::map<std::string, std::string>{{"a", "info"}, {"b", "stats"}}));
    EXPECT_EQ(clients->made(), 2);
}

TEST_F(CrconProxy, DeeplyNestedBodyIsRefusedNotCrashed)
{
    // The brackets balance, so this is valid JSON and only its depth is wrong. Handling it by
    // recursion could use up the stack, so the limit of 128 levels has to stop it long before
    // level 100000.
    server.set(kInfoAt, reply(200, std::string(100000, '[') + std::string(100000, ']')));
    request(Json{{"id", "deep"}, {"url", "http://h:8010"}, {"endpoint", "get_public_info"}});
    EXPECT_EQ(last_reply()["error"], "json: nesting deeper than 128 levels");
}

}  // namespace
}  // namespace varnel
