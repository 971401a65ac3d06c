// SPDX-License-Identifier: MIT
#include "webview/message_gate.hpp"

namespace varnel::win {

namespace {

bool has_frontend_origin(const Origin& frontend, std::string_view url)
{
    // origin_of() fills in default ports and lower-cases, so "HTTPS://App.Example.org:443/x"
    // matches "https://app.example.org"; userinfo in the URL is not part of the origin.
    const auto origin = origin_of(url);
    return origin && *origin == frontend;
}

}  // namespace

bool accept_web_message(const Origin& frontend, MessageSender sender, std::string_view source)
{
    return sender == MessageSender::top_level && has_frontend_origin(frontend, source);
}

bool may_deliver_events(const Origin& frontend, std::string_view document)
{
    return has_frontend_origin(frontend, document);
}

}  // namespace varnel::win
