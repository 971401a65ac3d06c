// SPDX-License-Identifier: MIT
#pragma once
// HttpClient over WinHTTP in its asynchronous mode, driven from the calling thread: one session
// per client, one connection and request per call, so any number of requests may run at once on
// the blocking pool, and each can be given up from another thread (HttpCancel).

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
    Result<HttpReply> get_cancellable(const std::string& url, BodyRead read, HttpCancel& cancel) override;

private:
    HttpClientSettings settings_;
    void* session_ = nullptr;  // HINTERNET
};

class WinHttpClientFactory : public HttpClientFactory {
public:
    Result<std::unique_ptr<HttpClient>> make(const HttpClientSettings& settings) override;
};

}  // namespace varnel
