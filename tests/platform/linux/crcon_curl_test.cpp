// SPDX-License-Identifier: MIT
#include "common/curl/curl_http_client.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "crcon_platform.hpp"

namespace varnel {
namespace {

// The simulated CRCON server on a free loopback port, for the whole suite.
class CrconCurl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string command = "python3 " TEST_DATA_DIR "/../../tools/fake_crcon/fake_crcon.py --port 0 "
                                    "--players 3 & echo $!";
        server_ = popen(command.c_str(), "r");
        ASSERT_NE(server_, nullptr);
        char line[256] = {};
        // First the shell's "$!" (the server's pid), then the server's own line with its address.
        ASSERT_NE(fgets(line, sizeof line, server_), nullptr);
        pid_ = std::stoi(line);
        ASSERT_NE(fgets(line, sizeof line, server_), nullptr);
        const std::string text(line);
        base_ = text.substr(text.find("http://"));
        base_.erase(base_.find_last_not_of("\r\n") + 1);
    }
    static void TearDownTestSuite()
    {
        if (pid_ > 0) {
            const std::string kill = "kill " + std::to_string(pid_);
            (void)std::system(kill.c_str());
        }
        if (server_ != nullptr) {
            pclose(server_);
        }
    }

    std::unique_ptr<HttpClient> client(std::chrono::milliseconds limit = std::chrono::milliseconds(10'000),
                                       std::size_t max_body = 64U * 1024U * 1024U)
    {
        auto made = make_http_client_factory()->make(HttpClientSettings{"varnel/0.1", limit, max_body});
        EXPECT_TRUE(made.ok());
        return std::move(*made);
    }
    void fault(const std::string& path, const std::string& kind, const std::string& extra = "")
    {
        const std::string command = "curl -s -X POST -d '{\"op\":\"fault\",\"path\":\"" + path + "\",\"kind\":\"" + kind +
                                    "\"" + extra + "}' " + base_ + "/_control > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override { fault("all", "none"); }

    static inline FILE* server_ = nullptr;
    static inline int pid_ = 0;
    static inline std::string base_;
};

TEST_F(CrconCurl, ReadsBodyOnSuccessOnly)
{
    auto reply = client()->get(base_ + "/api/get_public_info", BodyRead::on_success);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find("\"current_map\""), std::string::npos);
    EXPECT_FALSE(reply->body_error);

    auto missing = client()->get(base_ + "/api/get_players", BodyRead::on_success);
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status, 404);
    EXPECT_TRUE(missing->body.empty());
}

TEST_F(CrconCurl, ProbeOfAnEndlessBodyReturnsAtTheStatus)
{
    fault("info", "endless");
    const auto began = std::chrono::steady_clock::now();
    auto reply = client()->get(base_ + "/api/get_public_info", BodyRead::never);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST_F(CrconCurl, EndlessBodyIsAReadErrorAtTheTimeLimit)
{
    fault("stats", "endless");
    auto reply = client(std::chrono::milliseconds(800))->get(base_ + "/api/get_live_game_stats", BodyRead::on_success);
    ASSERT_TRUE(reply.ok()) << reply.error();  // the status was in: it is the body that failed
    EXPECT_EQ(reply->status, 200);
    ASSERT_TRUE(reply->body_error);
    EXPECT_NE(reply->body_error->find("timed out"), std::string::npos) << *reply->body_error;
}

TEST_F(CrconCurl, SlowHeadersAreARequestTimeOut)
{
    fault("stats", "slow", ",\"delay\":3");
    auto reply = client(std::chrono::milliseconds(500))->get(base_ + "/api/get_live_game_stats", BodyRead::on_success);
    ASSERT_FALSE(reply.ok());
    EXPECT_NE(reply.error().find("timed out"), std::string::npos) << reply.error();
}

TEST_F(CrconCurl, BodyAboveTheCapIsAReadError)
{
    auto reply = client(std::chrono::milliseconds(10'000), 512)->get(base_ + "/api/get_live_game_stats",
                                                                     BodyRead::on_success);
    ASSERT_TRUE(reply.ok()) << reply.error();
    ASSERT_TRUE(reply->body_error);
    EXPECT_EQ(*reply->body_error, "reply body larger than 512 bytes");
    EXPECT_TRUE(reply->body.empty());
}

TEST_F(CrconCurl, RefusedAddressesNeverConnect)
{
    auto http = client();
    EXPECT_EQ(http->get("ftp://127.0.0.1/api/get_public_info", BodyRead::never).error(), "unsupported scheme: ftp");
    EXPECT_EQ(http->get("http://user:secret@127.0.0.1/api/get_public_info", BodyRead::never).error(),
              "the address holds credentials; they are never sent");
    EXPECT_TRUE(http->get("http://127.0.0.1:9/api/get_public_info", BodyRead::never).error().size() > 0);
    EXPECT_FALSE(http->get("not an address", BodyRead::never).ok());
}

TEST_F(CrconCurl, FactoryRefusesAMissingRootList)
{
    CurlHttpClientFactory factory("/nonexistent/ca.crt");
    auto made = factory.make(HttpClientSettings{"varnel/0.1"});
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "cannot read the root certificate list /nonexistent/ca.crt");
}

}  // namespace
}  // namespace varnel
