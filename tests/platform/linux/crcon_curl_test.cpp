// SPDX-License-Identifier: MIT
#include "common/curl/curl_http_client.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/http_client_contract.hpp"

namespace varnel {

namespace http_contract {
namespace {

// The simulated CRCON server on a free loopback port, started by the first test that needs it
// and ended when the test program exits.
class FakeCrcon {
public:
    FakeCrcon()
    {
        const std::string command = "python3 " TEST_DATA_DIR "/../../tools/fake_crcon/fake_crcon.py --port 0 "
                                    "--players 3 & echo $!";
        output_ = popen(command.c_str(), "r");
        if (output_ == nullptr) {
            return;
        }
        char line[256] = {};
        // First the shell's "$!" (the server's pid), then the server's own line with its address.
        if (fgets(line, sizeof line, output_) == nullptr) {
            return;
        }
        pid_ = std::atoi(line);
        if (fgets(line, sizeof line, output_) == nullptr) {
            return;
        }
        const std::string text(line);
        if (const auto at = text.find("http://"); at != std::string::npos) {
            base_ = text.substr(at);
            base_.erase(base_.find_last_not_of("\r\n") + 1);
        }
    }
    ~FakeCrcon()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
        }
        if (output_ != nullptr) {
            pclose(output_);
        }
    }
    FakeCrcon(const FakeCrcon&) = delete;
    FakeCrcon& operator=(const FakeCrcon&) = delete;

    const std::string& base() const { return base_; }

private:
    FILE* output_ = nullptr;
    int pid_ = 0;
    std::string base_;
};

}  // namespace

std::string server_base()
{
    static FakeCrcon server;
    return server.base();
}

void post_control(const std::string& base, const std::string& json)
{
    const std::string command = "curl -s -X POST -d '" + json + "' " + base + "/_control > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace http_contract

namespace {

TEST(CurlHttpClientFactory, RefusesAMissingRootList)
{
    CurlHttpClientFactory factory("/nonexistent/ca.crt");
    auto made = factory.make(HttpClientSettings{"varnel/0.1"});
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "cannot read the root certificate list /nonexistent/ca.crt");
}

}  // namespace
}  // namespace varnel
