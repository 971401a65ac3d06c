// SPDX-License-Identifier: MIT
#include "http/winhttp_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "json.hpp"
#include "platform/http_client_contract.hpp"
#include "util/win_text.hpp"

namespace varnel::http_contract {

// The simulated CRCON server that the CTest fixture started; its address is in the state file.
std::string server_base()
{
    std::ifstream state(CRCON_STATE_FILE);
    std::string url;
    state >> url;
    return url;
}

// Posts to the server's control endpoint with WinHTTP directly, so the tests need no other tool.
void post_control(const std::string& base, const std::string& json)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    const std::wstring url = win::to_wide(base);
    ASSERT_TRUE(WinHttpCrackUrl(url.c_str(), 0, 0, &parts));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    HINTERNET session = WinHttpOpen(L"varnel-test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
    HINTERNET request = WinHttpOpenRequest(connection, L"POST", L"/_control", nullptr, nullptr, nullptr, 0);
    const BOOL sent = WinHttpSendRequest(request, L"Content-Type: application/json", static_cast<DWORD>(-1),
                                         const_cast<char*>(json.data()), static_cast<DWORD>(json.size()),
                                         static_cast<DWORD>(json.size()), 0) &&
                      WinHttpReceiveResponse(request, nullptr);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    ASSERT_TRUE(sent) << "control request failed";
}

}  // namespace varnel::http_contract

namespace varnel::http_contract {
namespace {

std::size_t requests_to(const std::string& base, const std::string& path)
{
    auto log = make_http_client_factory()->make(HttpClientSettings{"varnel-test", 10'000ms, 1U << 20});
    if (!log) {
        return 0;
    }
    const auto reply = (*log)->get(base + "/_control/log", BodyRead::on_success);
    if (!reply || reply->status != 200) {
        return 0;
    }
    const auto requests = Json::parse(reply->body)["requests"];
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const Json& request) {
        return request["path"] == path;
    }));
}

// A stop of the live feed while the server is slow to answer gives the request up there and then,
// rather than leaving it to run into its time limit.
TEST_F(HttpClientContract, CancelGivesUpARequestUnderWay)
{
    const std::string path = "/api/get_live_game_stats";
    fault("stats", "slow", ",\"delay\":20");
    const std::size_t before = requests_to(base_, path);
    auto http = client(60'000ms);
    HttpCancel cancel;
    Result<HttpReply> outcome = make_error("not run");
    std::thread requester([&] { outcome = http->get_cancellable(base_ + path, BodyRead::on_success, cancel); });
    // Once the server holds the request (it waits before answering), give it up.
    for (int i = 0; i < 500 && requests_to(base_, path) == before; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    cancel.cancel();
    requester.join();
    ASSERT_FALSE(outcome.ok()) << "the request ran to its end";
    EXPECT_EQ(outcome.error(), kHttpCancelled);

    // Cancelled stays cancelled: a request after it is not even sent.
    const std::size_t sent = requests_to(base_, path);
    auto again = http->get_cancellable(base_ + path, BodyRead::on_success, cancel);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), kHttpCancelled);
    EXPECT_EQ(requests_to(base_, path), sent);
}

}  // namespace
}  // namespace varnel::http_contract
