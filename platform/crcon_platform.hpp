// SPDX-License-Identifier: MIT
#pragma once
// The CRCON link's HTTP clients (libcurl).

#include <memory>

#include "ports/http_client.hpp"

namespace varnel {

// HTTPS peers are verified against Debian's Mozilla root list ("ca-certificates"), named
// explicitly; only http and https are spoken, and nothing identifying the user is ever sent
// (no cookies, no .netrc, and addresses holding credentials are refused).
std::unique_ptr<HttpClientFactory> make_http_client_factory();

}  // namespace varnel
