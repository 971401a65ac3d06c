// SPDX-License-Identifier: MIT
#pragma once
// What every HTTP client backend owes the CRCON link, checked against the simulated CRCON server
// (tools/fake_crcon). A backend's test file includes this once and defines the two functions
// below: where the server runs and how to post to its control endpoint.

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "crcon_platform.hpp"

namespace varnel::http_contract {

// "http://127.0.0.1:PORT" of a running server.
std::string server_base();
// Posts `json` to the server's /_control endpoint; fails the test when it cannot.
void post_control(const std::string& base, const std::string& json);

using namespace std::chrono_literals;

// Runs one set of checks on the client that make_http_client_factory() gives, against a live
// server whose faults are switched on through its control endpoint. A test sets the fault it
// needs, makes a client with its own time limit and body cap, and examines the reply; TearDown
// clears the faults so that the next test does not inherit them. The checks keep two failures
// apart: without a status the whole result is an error, while a body that fails after the status
// leaves a reply with body_error set.
class HttpClientContract : public ::testing::Test {
protected:
    // An empty address means that no server came up. The fatal assertion keeps the test body from
    // running, and searching with position 0 accepts the text only as a prefix.
    void SetUp() override { ASSERT_EQ(base_.rfind("http://127.0.0.1:", 0), 0U) << "no server: " << base_; }
    void TearDown() override { fault("all", "none"); }

    void fault(const std::string& path, const std::string& kind, const std::string& extra = "")
    {
        // `extra` is pasted in before the closing brace, so it brings its own leading comma, as in
        // `,"delay":3`. Nothing is escaped here: the arguments must already be fit for a JSON
        // string.
        post_control(base_, "{\"op\":\"fault\",\"path\":\"" + path + "\",\"kind\":\"" + kind + "\"" + extra + "}");
    }
    std::unique_ptr<HttpClient> client(std::chrono::milliseconds limit = 10'000ms,
                                       std::size_t max_body = 64U * 1024U * 1024U)
    {
        auto made = make_http_client_factory()->make(HttpClientSettings{"varnel/0.1", limit, max_body});
        EXPECT_TRUE(made.ok());
        return std::move(*made);
    }

    // Evaluated as each test's fixture is built, before SetUp checks it, so a backend that starts
    // its server on first use does so here.
    std::string base_ = server_base();
};

TEST_F(HttpClientContract, ReadsTheBodyOnSuccessOnlyAndSendsTheUserAgent)
{
    auto reply = client()->get(base_ + "/api/get_public_info", BodyRead::on_success);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find("\"current_map\""), std::string::npos);
    EXPECT_FALSE(reply->body_error);

    // No fault is set: the server answers this path with 404 by itself, and on_success must then
    // leave the body out.
    auto missing = client()->get(base_ + "/api/get_players", BodyRead::on_success);
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_TRUE(missing->body.empty());

    // The server's log shows the header as it arrived, which no reply of the API would tell.
    auto log = client()->get(base_ + "/_control/log", BodyRead::on_success);
    ASSERT_TRUE(log.ok()) << log.error();
    EXPECT_NE(log->body.find("\"user_agent\": \"varnel/0.1\""), std::string::npos) << log->body;
}

struct StatusCase {
    const char* name;
    int status;
};

class HttpClientStatus : public HttpClientContract, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(HttpClientStatus, ErrorStatusIsAReplyWithoutBody)
{
    fault("stats", "status", ",\"status\":" + std::to_string(GetParam().status));
    auto reply = client()->get(base_ + "/api/get_live_game_stats", BodyRead::on_success);
    // A status such as 500 is still an answer, so the result is ok and the caller reads the
    // status. Leaving out its body is no body_error either.
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, GetParam().status);
    EXPECT_TRUE(reply->body.empty());
    EXPECT_FALSE(reply->body_error);
}

// 401 matters most: no client may answer the challenge with the user's own account.
const StatusCase kStatuses[] = {{"Unauthorized", 401}, {"NotFound", 404}, {"ServerError", 500},
                                {"Unavailable", 503}};
// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Statuses, HttpClientStatus, ::testing::ValuesIn(kStatuses),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(HttpClientContract, BodyThatIsNotUtf8ArrivesByteForByte)
{
    fault("info", "latin1_body");
    auto reply = client()->get(base_ + "/api/get_public_info", BodyRead::on_success);
    ASSERT_TRUE(reply.ok()) << reply.error();
    // The byte FC is u-umlaut in Latin-1 but not valid UTF-8, so a client that converted or
    // checked the text would lose it. The escape ends there because `r` is no hex digit.
    EXPECT_NE(reply->body.find("\"J\xFCrgen\""), std::string::npos) << reply->body;
}

TEST_F(HttpClientContract, ProbeOfAnEndlessBodyReturnsAtTheStatus)
{
    fault("info", "endless");
    const auto began = std::chrono::steady_clock::now();
    auto reply = client()->get(base_ + "/api/get_public_info", BodyRead::never);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(reply->body.empty());
    // The client's own limit is ten seconds, so returning within five shows that the headers ended
    // the call and not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "it waited for the body";
}

TEST_F(HttpClientContract, EndlessBodyIsAReadErrorAtTheTimeLimit)
{
    fault("stats", "endless");
    auto reply = client(800ms)->get(base_ + "/api/get_live_game_stats", BodyRead::on_success);
    ASSERT_TRUE(reply.ok()) << reply.error();  // the status was in: it is the body that failed
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(reply->body_error);
    EXPECT_NE(reply->body_error->find("timed out"), std::string::npos) << *reply->body_error;
}

TEST_F(HttpClientContract, SlowHeadersAreARequestTimeOut)
{
    fault("stats", "slow", ",\"delay\":3");
    // The limit passes during the three-second delay, before any status is in, so the result
    // itself is the error and there is no reply to look at.
    auto reply = client(500ms)->get(base_ + "/api/get_live_game_stats", BodyRead::on_success);
    ASSERT_FALSE(reply.ok());
    EXPECT_NE(reply.error().find("timed out"), std::string::npos) << reply.error();
}

TEST_F(HttpClientContract, BodyAboveTheCapIsAReadError)
{
    auto reply = client(10'000ms, 512)->get(base_ + "/api/get_live_game_stats", BodyRead::on_success);
    ASSERT_TRUE(reply.ok()) << reply.error();
    ASSERT_TRUE(reply->body_error);
    EXPECT_EQ(*reply->body_error, "reply body larger than 512 bytes");
    // What was read up to the cap is dropped, so a caller cannot take a cut-off body for a whole
    // one.
    EXPECT_TRUE(reply->body.empty());
}

TEST_F(HttpClientContract, RefusedAddressesNeverConnect)
{
    auto http = client();
    EXPECT_EQ(http->get("ftp://127.0.0.1/api/get_public_info", BodyRead::never).error(), "unsupported scheme: ftp");
    EXPECT_EQ(http->get("file:///etc/hosts", BodyRead::never).error(), "unsupported scheme: file");
    // The first seven characters are the scheme with its slashes, so the credentials land just
    // before the host.
    EXPECT_EQ(http->get(base_.substr(0, 7) + "user:secret@" + base_.substr(7) + "/api/get_public_info",
                        BodyRead::never)
                  .error(),
              "the address holds credentials; they are never sent");
    EXPECT_FALSE(http->get("not an address", BodyRead::never).ok());
    // Nothing listens on the discard port: a connection error, not a hang.
    EXPECT_FALSE(http->get("http://127.0.0.1:9/api/get_public_info", BodyRead::never).ok());
}

}  // namespace varnel::http_contract
