// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "bridge/command_table.hpp"
#include "ports/url_opener.hpp"

namespace varnel {

// Only addresses that begin with "https://" or "http://", byte for byte, nothing trimmed.
bool is_openable_url(std::string_view url);

// The `open_url` command: rejects with "only http(s) URLs allowed" or "open failed: {}".
CommandResult open_url(UrlOpener& opener, const Json& args);

void add_open_url_command(CommandTable& table, UrlOpener& opener);

}  // namespace varnel
