// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "bridge/command_table.hpp"
#include "ports/url_opener.hpp"

namespace varnel {

// Only addresses that begin with "https://" or "http://", byte for byte, nothing trimmed.
bool is_openable_url(std::string_view url);

// Hands an openable address to the user's browser. Errors: "only http(s) URLs allowed",
// "open failed: {}". Pages asking for a window of their own (window.open, target="_blank") get
// this too, so they reach the browser under the same rule as open_url and never a new webview.
Result<void> open_in_browser(UrlOpener& opener, const std::string& url);

// The `open_url` command: rejects with "only http(s) URLs allowed" or "open failed: {}".
CommandResult open_url(UrlOpener& opener, const Json& args);

void add_open_url_command(CommandTable& table, UrlOpener& opener);

}  // namespace varnel
