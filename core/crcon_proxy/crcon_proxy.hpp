// SPDX-License-Identifier: MIT
#pragma once
// The CRCON request proxy: a page emits "crcon-req" with {id, url, endpoint}; the shell fetches
// one of the two endpoints it knows with a fresh client and answers with "crcon-res".
//
// What one page can make it hold is bounded: a reply body larger than kProxyMaxBodyBytes is
// refused while it arrives, at most kProxyMaxRunning requests run at once, and at most
// kProxyMaxWaiting wait for a turn; a request beyond that is answered with an error at once.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "live_feed/crcon_records.hpp"
#include "ports/http_client.hpp"
#include "shell/app_handle.hpp"

namespace varnel {

inline constexpr std::string_view kProxyUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

inline constexpr std::size_t kProxyMaxBodyBytes = 4U * 1024U * 1024U;
inline constexpr std::size_t kProxyMaxRunning = 4;
inline constexpr std::size_t kProxyMaxWaiting = 32;

// Registers the "crcon-req" listener. Each request runs as its own task once its turn comes;
// the listener returns at once.
Result<EventBus::ListenerId> listen_crcon_requests(AppHandle app, std::shared_ptr<HttpClientFactory> clients);

// One readable request, from the fetch to the emitted reply.
asio::awaitable<void> answer_crcon_request(AppHandle app, std::shared_ptr<HttpClientFactory> clients, CrconReq req);

// The "crcon-res" payload, keys in ascending order: {"id","json","ok"} or {"error","id","ok"}.
// Takes the outcome, so that a large body is moved into the reply rather than copied.
Json crcon_reply(const std::string& id, Result<Json>&& outcome);

}  // namespace varnel
