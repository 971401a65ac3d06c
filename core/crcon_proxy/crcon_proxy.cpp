// SPDX-License-Identifier: MIT
#include "crcon_proxy/crcon_proxy.hpp"

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>

#include "async/run_elsewhere.hpp"
#include "live_feed/http_status.hpp"
#include "live_feed/strict_json.hpp"
#include "live_feed/url_text.hpp"
#include "util/guard.hpp"

namespace varnel {

namespace {

bool is_allowed_endpoint(std::string_view endpoint)
{
    return endpoint == "get_live_game_stats" || endpoint == "get_public_info";
}

bool has_http_scheme(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

asio::awaitable<Result<Json>> fetch_endpoint(AppHandle app, std::shared_ptr<HttpClientFactory> clients,
                                             const CrconReq& req)
{
    if (!is_allowed_endpoint(req.endpoint)) {
        co_return make_error("endpoint not allowed");
    }
    const std::string_view base = strip_trailing_slashes(trim_unicode_whitespace(req.url));
    if (!has_http_scheme(base)) {
        co_return make_error("invalid url");
    }
    const std::string address = std::string(base) + "/api/" + req.endpoint;

    // Built, used and dropped on an HTTP worker: nothing of it outlives the request.
    auto work = [clients, address]() -> Result<HttpReply> {
        HttpClientSettings settings{std::string(kProxyUserAgent)};
        settings.max_body_bytes = kProxyMaxBodyBytes;
        auto client = clients->make(settings);
        if (!client) {
            return make_error("client: " + client.error());
        }
        auto reply = (*client)->get(address, BodyRead::on_success);
        if (!reply) {
            return make_error("http: " + reply.error());
        }
        return reply;
    };
    // Made apart from the co_await (GCC 12: see async/resume.hpp).
    auto request = run_blocking(app.http(), std::move(work));
    auto fetched = co_await std::move(request);
    if (!fetched) {
        co_return make_error(fetched.error());
    }
    if (!is_success_status(fetched->status)) {
        co_return make_error("upstream HTTP " + http_status_text(fetched->status));
    }
    if (fetched->body_error) {
        co_return make_error("json: " + *fetched->body_error);
    }
    auto body = parse_json_text(fetched->body, DuplicateKeys::later_wins);
    // The text is no longer needed; drop it before the reply is built from the value.
    fetched->body = std::string();
    if (!body) {
        co_return make_error("json: " + body.error());
    }
    co_return std::move(*body);
}

// Turns for the proxy's requests: kProxyMaxRunning at once, kProxyMaxWaiting in line.
class ProxyTurns : public std::enable_shared_from_this<ProxyTurns> {
public:
    ProxyTurns(AppHandle app, std::shared_ptr<HttpClientFactory> clients)
        : app_(std::move(app)), clients_(std::move(clients))
    {
    }

    // Any thread (the emitter's).
    void submit(CrconReq req)
    {
        enum class Turn { unknown, now, later, refused };
        Turn turn = Turn::unknown;
        {
            std::lock_guard lock(mutex_);
            if (running_ < kProxyMaxRunning) {
                ++running_;
                turn = Turn::now;
            } else if (waiting_.size() < kProxyMaxWaiting) {
                waiting_.push_back(std::move(req));
                turn = Turn::later;
            } else {
                turn = Turn::refused;
            }
        }
        if (turn == Turn::now) {
            start(std::move(req));
        } else if (turn == Turn::refused) {
            // The page hears at once rather than never.
            (void)app_.emit("crcon-res", crcon_reply(req.id, make_error(busy_text())));
        }
    }

    static std::string busy_text()
    {
        return "too many requests: " + std::to_string(kProxyMaxRunning) + " running and " +
               std::to_string(kProxyMaxWaiting) + " waiting";
    }

private:
    // Never called with the lock held: on a worker thread the task may begin, or even end,
    // before co_spawn returns.
    void start(CrconReq req)
    {
        auto self = shared_from_this();
        asio::co_spawn(app_.new_strand(), answer_crcon_request(app_, clients_, std::move(req)),
                       [self](const std::exception_ptr& error) {
                           LogTaskEnd("crcon proxy")(error);
                           // A completion handler: it runs on a pool thread and must not throw.
                           (void)guarded("crcon proxy", [&] { self->finished(); });
                       });
    }

    // A request has ended: its turn goes to the first one waiting, if any.
    void finished()
    {
        std::optional<CrconReq> next;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                --running_;
                return;
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        start(std::move(*next));
    }

    AppHandle app_;
    std::shared_ptr<HttpClientFactory> clients_;
    std::mutex mutex_;
    std::size_t running_ = 0;
    std::deque<CrconReq> waiting_;
};

}  // namespace

Json crcon_reply(const std::string& id, Result<Json>&& outcome)
{
    Json reply = Json::object();
    if (outcome) {
        reply["id"] = id;
        reply["json"] = std::move(*outcome);
        reply["ok"] = true;
    } else {
        reply["error"] = outcome.error();
        reply["id"] = id;
        reply["ok"] = false;
    }
    return reply;
}

asio::awaitable<void> answer_crcon_request(AppHandle app, std::shared_ptr<HttpClientFactory> clients, CrconReq req)
{
    Result<Json> outcome = make_error("internal error");
    try {
        auto fetching = fetch_endpoint(app, clients, req);
        outcome = co_await std::move(fetching);
    } catch (const std::exception& e) {
        outcome = make_error(std::string("internal: ") + e.what());
    }
    (void)app.emit("crcon-res", crcon_reply(req.id, std::move(outcome)));
}

Result<EventBus::ListenerId> listen_crcon_requests(AppHandle app, std::shared_ptr<HttpClientFactory> clients)
{
    auto turns = std::make_shared<ProxyTurns>(app, std::move(clients));
    return app.listen("crcon-req", [turns](const std::string& payload_json) {
        // A payload that is not a readable request gets no reply at all, and takes no turn.
        if (auto req = read_crcon_req(payload_json)) {
            turns->submit(std::move(*req));
        }
    });
}

}  // namespace varnel
