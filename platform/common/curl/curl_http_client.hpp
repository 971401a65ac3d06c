// SPDX-License-Identifier: MIT
#pragma once
// HttpClient over libcurl's easy interface: one easy handle per request, so any number of
// requests may run at once on the blocking pool.

#include <memory>
#include <string>

#include "ports/http_client.hpp"

namespace varnel {

class CurlHttpClient : public HttpClient {
public:
    CurlHttpClient(HttpClientSettings settings, std::string ca_bundle);
    Result<HttpReply> get(const std::string& url, BodyRead read) override;

private:
    HttpClientSettings settings_;
    std::string ca_bundle_;
};

class CurlHttpClientFactory : public HttpClientFactory {
public:
    explicit CurlHttpClientFactory(std::string ca_bundle);
    Result<std::unique_ptr<HttpClient>> make(const HttpClientSettings& settings) override;

private:
    std::string ca_bundle_;
};

}  // namespace varnel
