// SPDX-License-Identifier: MIT
#include "crcon_proxy/crcon_proxy.hpp"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>

#include "live_feed/crcon_records.hpp"
#include "live_feed/http_status.hpp"
#include "live_feed/pool_call.hpp"
#include "live_feed/strict_json.hpp"
#include "live_feed/url_text.hpp"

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

    // Built, used and dropped on a blocking worker: nothing of it outlives the request.
    auto work = [clients, address]() -> Result<HttpReply> {
        auto client = clients->make(HttpClientSettings{std::string(kProxyUserAgent)});
        if (!client) {
            return make_error("client: " + client.error());
        }
        auto reply = (*client)->get(address, BodyRead::on_success);
        if (!reply) {
            return make_error("http: " + reply.error());
        }
        return reply;
    };
    // Made apart from the co_await: GCC 12 destroys temporaries of a co_await expression twice.
    auto request = call_on_pool(app.blocking(), std::move(work));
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
    if (!body) {
        co_return make_error("json: " + body.error());
    }
    co_return std::move(*body);
}

}  // namespace

Json crcon_reply(const std::string& id, const Result<Json>& outcome)
{
    Json reply = Json::object();
    if (outcome) {
        reply["id"] = id;
        reply["json"] = *outcome;
        reply["ok"] = true;
    } else {
        reply["error"] = outcome.error();
        reply["id"] = id;
        reply["ok"] = false;
    }
    return reply;
}

asio::awaitable<void> answer_crcon_request(AppHandle app, std::shared_ptr<HttpClientFactory> clients,
                                           std::string payload_json)
{
    const auto req = read_crcon_req(payload_json);
    if (!req) {
        co_return;
    }
    Result<Json> outcome = make_error("internal error");
    try {
        auto fetching = fetch_endpoint(app, clients, *req);
        outcome = co_await std::move(fetching);
    } catch (const std::exception& e) {
        outcome = make_error(std::string("internal: ") + e.what());
    }
    (void)app.emit("crcon-res", crcon_reply(req->id, outcome));
}

Result<EventBus::ListenerId> listen_crcon_requests(AppHandle app, std::shared_ptr<HttpClientFactory> clients)
{
    return app.listen("crcon-req", [app, clients](const std::string& payload_json) {
        asio::co_spawn(app.new_strand(), answer_crcon_request(app, clients, payload_json),
                       [](const std::exception_ptr&) {});
    });
}

}  // namespace varnel
