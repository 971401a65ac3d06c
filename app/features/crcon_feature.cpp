// SPDX-License-Identifier: MIT
#include "features/crcon_feature.hpp"

#include <stdexcept>
#include <string>

#include "crcon_proxy/crcon_proxy.hpp"
#include "live_feed/live_feed.hpp"
#include "live_feed/live_feed_service.hpp"
#include "platform.hpp"

namespace varnel {

// Builds one live feed over its own HTTP client and shares it with the command handlers, while the
// client factory goes to the page-request listener. Failing to make the client or to start
// listening surfaces as std::runtime_error.
struct CrconFeature::Impl {
    AppHandle app;
    std::shared_ptr<HttpClientFactory> clients;
    std::shared_ptr<LiveFeed> feed;
};

namespace {

std::shared_ptr<LiveFeed> make_live_feed(HttpClientFactory& clients)
{
    auto client = clients.make(HttpClientSettings{std::string(kLiveFeedUserAgent)});
    if (!client) {
        throw std::runtime_error("live-feed HTTP client: " + client.error());
    }
    return std::make_shared<LiveFeed>(std::move(*client));
}

}  // namespace

CrconFeature::CrconFeature(AppHandle app, Platform& platform)
{
    std::shared_ptr<HttpClientFactory> clients = platform.make_http_client_factory();
    auto feed = make_live_feed(*clients);
    // The factory is moved only here because make_live_feed above still reaches it through the
    // local pointer.
    impl_ = std::make_unique<Impl>(Impl{std::move(app), std::move(clients), std::move(feed)});
}

CrconFeature::~CrconFeature() = default;

void CrconFeature::add_commands(CommandTable& table)
{
    add_live_feed_commands(table, impl_->feed, impl_->app);
}

void CrconFeature::listen_requests()
{
    // Passes the factory, not the feed's client; this method returns nothing, so a failure can
    // only leave as an exception.
    if (auto listening = listen_crcon_requests(impl_->app, impl_->clients); !listening) {
        throw std::runtime_error("crcon-req listener: " + listening.error());
    }
}

}  // namespace varnel
