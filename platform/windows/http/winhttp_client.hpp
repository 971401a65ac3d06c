// SPDX-License-Identifier: MIT
#pragma once
// HttpClient over WinHTTP's synchronous calls: one session per client, one connection and request
// per call, so any number of requests may run at once on the blocking pool.

#include <memory>
#include <string>

#include "ports/http_client.hpp"

namespace varnel {

class WinHttpClient : public HttpClient {
public:
    // Throws std::runtime_error when WinHTTP cannot open a session.
    explicit WinHttpClient(HttpClientSettings settings);
    ~WinHttpClient() override;
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    Result<HttpReply> get(const std::string& url, BodyRead read) override;

private:
    HttpClientSettings settings_;
    void* session_ = nullptr;  // HINTERNET
};

class WinHttpClientFactory : public HttpClientFactory {
public:
    Result<std::unique_ptr<HttpClient>> make(const HttpClientSettings& settings) override;
};

}  // namespace varnel
