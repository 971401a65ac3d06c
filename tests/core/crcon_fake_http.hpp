// SPDX-License-Identifier: MIT
#pragma once
// A scripted HTTP server behind the HttpClient port: replies per address, queued or fixed,
// requests recorded, and an optional gate that holds requests until the test opens it.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ports/http_client.hpp"

namespace varnel::testing {

// One FakeHttpServer holds the script and the record, and clients made by FakeHttpClientFactory
// pass their get() calls to its serve(), so a test steers and inspects several clients in one
// place. serve() records the request, waits at the gate if that applies, picks a reply and trims
// its body. A mutex guards the server's state, as requests can run on worker threads while the
// test changes replies or reads counts. Clients and factory keep plain references, so the server
// must outlive them.
struct SeenRequest {
    std::string url;
    BodyRead read = BodyRead::unknown;
    std::string user_agent;
};

// Any status makes a reply, even 500; a failed connection is scripted as an error Result instead.
inline HttpReply reply(long status, std::string body = {})
{
    return HttpReply{status, std::move(body), std::nullopt};
}

class FakeHttpServer {
public:
    // Every request to `url` from now on, after any queued ones.
    void set(const std::string& url, Result<HttpReply> r)
    {
        std::lock_guard lock(mutex_);
        // A later call for the same address replaces the earlier reply.
        fixed_.insert_or_assign(url, std::move(r));
    }
    // The next request to `url` only.
    void push(const std::string& url, Result<HttpReply> r)
    {
        std::lock_guard lock(mutex_);
        queued_[url].push_back(std::move(r));
    }
    std::vector<SeenRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Includes requests still held at the gate, since serve() records them before it waits.
    std::size_t count(const std::string& url) const
    {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& r : requests_) {
            n += r.url == url ? 1 : 0;
        }
        return n;
    }
    // Requests wait in get() while the gate is closed (only those to `only_url`, if given).
    void close_gate(std::string only_url = {})
    {
        std::lock_guard lock(mutex_);
        gate_open_ = false;
        gate_url_ = std::move(only_url);
    }
    void open_gate()
    {
        {
            // The flag changes under the lock, so a request about to sleep cannot miss it; the
            // lock is released before the notify so that woken threads can take it at once.
            std::lock_guard lock(mutex_);
            gate_open_ = true;
        }
        gate_changed_.notify_all();
    }
    std::size_t waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    Result<HttpReply> serve(const std::string& url, BodyRead read, const std::string& user_agent)
    {
        // A unique_lock, because the wait below must release the mutex; otherwise a held request
        // would block open_gate() and the test's other calls.
        std::unique_lock lock(mutex_);
        requests_.push_back(SeenRequest{url, read, user_agent});
        if (gate_url_.empty() || gate_url_ == url) {
            // With the gate open, the count goes up and down under one hold of the lock, so
            // waiting() reports held requests only.
            ++waiting_;
            gate_changed_.wait(lock, [this] { return gate_open_; });
            --waiting_;
        }
        // Chosen after the wait, so a reply scripted while the gate is shut still counts. An
        // address with no reply acts like an unreachable server.
        Result<HttpReply> out = make_error("Could not connect to server");
        // A used-up queue stays in the map, hence the check for empty before falling back to the
        // fixed reply.
        if (auto q = queued_.find(url); q != queued_.end() && !q->second.empty()) {
            out = std::move(q->second.front());
            q->second.pop_front();
        } else if (auto f = fixed_.find(url); f != fixed_.end()) {
            // Copied, not moved, so the fixed reply can be served again.
            out = f->second;
        }
        // Like the real client: a body is handed over only when it is wanted.
        if (out && !(read == BodyRead::on_success && out->status >= 200 && out->status <= 299)) {
            // A 404 read with on_success keeps its status and loses its body; a 200 keeps both.
            out->body.clear();
            out->body_error.reset();
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable gate_changed_;
    bool gate_open_ = true;
    std::string gate_url_;
    std::size_t waiting_ = 0;
    std::map<std::string, std::deque<Result<HttpReply>>> queued_;
    std::map<std::string, Result<HttpReply>> fixed_;
    std::vector<SeenRequest> requests_;
};

class FakeHttpClient : public HttpClient {
public:
    FakeHttpClient(FakeHttpServer& server, std::string user_agent)
        : server_(server), user_agent_(std::move(user_agent))
    {
    }
    Result<HttpReply> get(const std::string& url, BodyRead read) override
    {
        return server_.serve(url, read, user_agent_);
    }

private:
    FakeHttpServer& server_;
    std::string user_agent_;
};

class FakeHttpClientFactory : public HttpClientFactory {
public:
    explicit FakeHttpClientFactory(FakeHttpServer& server) : server_(server) {}
    Result<std::unique_ptr<HttpClient>> make(const HttpClientSettings& settings) override
    {
        {
            std::lock_guard lock(mutex_);
            // Counts failed attempts too, as it comes before the failure check.
            ++made_;
            if (!fail_.empty()) {
                return make_error(fail_);
            }
        }
        return std::unique_ptr<HttpClient>(std::make_unique<FakeHttpClient>(server_, settings.user_agent));
    }
    void fail_with(std::string text)
    {
        std::lock_guard lock(mutex_);
        // An empty text turns failing off again.
        fail_ = std::move(text);
    }
    int made() const
    {
        std::lock_guard lock(mutex_);
        return made_;
    }

private:
    FakeHttpServer& server_;
    mutable std::mutex mutex_;
    std::string fail_;
    int made_ = 0;
};

}  // namespace varnel::testing
