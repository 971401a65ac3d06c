// SPDX-License-Identifier: MIT
#pragma once
// The CRCON request proxy: a page emits "crcon-req" with {id, url, endpoint}; the shell fetches
// one of the two endpoints it knows with a fresh client and answers with "crcon-res".

#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/app_handle.hpp"
#include "ports/http_client.hpp"

namespace varnel {

inline constexpr std::string_view kProxyUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

// Registers the "crcon-req" listener. Each request runs as its own task; the listener returns
// at once.
Result<EventBus::ListenerId> listen_crcon_requests(AppHandle app, std::shared_ptr<HttpClientFactory> clients);

// One request, from payload text to the emitted reply. An unreadable payload gets no reply.
asio::awaitable<void> answer_crcon_request(AppHandle app, std::shared_ptr<HttpClientFactory> clients,
                                           std::string payload_json);

// The "crcon-res" payload, keys in ascending order: {"id","json","ok"} or {"error","id","ok"}.
Json crcon_reply(const std::string& id, const Result<Json>& outcome);

}  // namespace varnel
