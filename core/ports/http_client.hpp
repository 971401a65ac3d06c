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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// The error of a request given up through its HttpCancel.
inline constexpr std::string_view kHttpCancelled = "the request was cancelled";

// Lets one thread give up the requests another is blocked in. Once cancelled it stays so.
class HttpCancel {
public:
    // Any thread. Runs the client's hook, if one is set, before returning.
    void cancel()
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) {
            cancelled_ = true;
            if (hook_) {
                hook_();
            }
        }
    }
    bool cancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    // For a client: `hook` runs on cancel(), or here at once when already cancelled; an empty one
    // removes it. Once this returns, a hook removed is neither running nor run again, so what it
    // touches may go. A hook must be quick and must not use this object.
    void set_hook(std::function<void()> hook)
    {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
        if (cancelled_ && hook_) {
            hook_();
        }
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> hook_;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Any thread, blocking; several calls may run at once.
    virtual Result<HttpReply> get(const std::string& url, BodyRead read) = 0;
    // The same, ended early with kHttpCancelled once `cancel` is cancelled. A client that cannot
    // cut a request short runs it to its end (at most its time limit), as get() does.
    virtual Result<HttpReply> get_cancellable(const std::string& url, BodyRead read, HttpCancel& cancel)
    {
        if (cancel.cancelled()) {
            return make_error(std::string(kHttpCancelled));
        }
        return get(url, read);
    }
};

class HttpClientFactory {
public:
    virtual ~HttpClientFactory() = default;
    // Fails with a short text when the client cannot be built (e.g. no root certificate list).
    virtual Result<std::unique_ptr<HttpClient>> make(const HttpClientSettings& settings) = 0;
};

}  // namespace varnel
