// SPDX-License-Identifier: MIT
#pragma once
// Which WebView2 messages reach the bridge. WebView2 has no isolated script world: any script of a
// page can call chrome.webview.postMessage, so the sender's document is the boundary. Only the
// top-level document of exactly the front-end origin is heard, and events go only to a view whose
// current document has that origin.

#include <string_view>

#include "shell/app_config.hpp"

namespace varnel::win {

enum class MessageSender {
    unknown,
    top_level,  // CoreWebView2.WebMessageReceived
    frame,      // CoreWebView2Frame.WebMessageReceived (an iframe)
};

// `source` is the sending document's URL (the event's Source).
bool accept_web_message(const Origin& frontend, MessageSender sender, std::string_view source);

// `document` is the view's current top-level URL (CoreWebView2.Source).
bool may_deliver_events(const Origin& frontend, std::string_view document);

}  // namespace varnel::win
