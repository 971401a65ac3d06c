// SPDX-License-Identifier: MIT
#pragma once
// Blocking HTTP GET for the CRCON link. Callers run it on the blocking pool (run_blocking).
//
// Failures come in two kinds, which the CRCON texts tell apart: the request itself failing
// (bad address, connection, TLS, time-out before the status line and headers arrive) is the
// Result's error; a body that cannot be read once the status is known (time-out or connection
// loss mid-body, more than the size cap) is `HttpReply::body_error`.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace varnel {

enum class BodyRead {
    unknown,
    never,            // status only; the body is not read (probes)
    on_success,       // read the body only for a status from 200 to 299
};

struct HttpReply {
    long status = 0;
    std::string body;                       // empty unless read
    std::optional<std::string> body_error;  // set when reading the body failed
};

struct HttpClientSettings {
    std::string user_agent;
    // From the start of connecting until the whole body has been read.
    std::chrono::milliseconds total_limit{10'000};
    // A larger body is a read error; memory stays bounded whatever the server sends.
    std::size_t max_body_bytes = 64U * 1024U * 1024U;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Any thread, blocking; several calls may run at once.
    virtual Result<HttpReply> get(const std::string& url, BodyRead read) = 0;
};

class HttpClientFactory {
public:
    virtual ~HttpClientFactory() = default;
    // Fails with a short text when the client cannot be built (e.g. no root certificate list).
    virtual Result<std::unique_ptr<HttpClient>> make(const HttpClientSettings& settings) = 0;
};

}  // namespace varnel
