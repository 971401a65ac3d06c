// SPDX-License-Identifier: MIT
#pragma once
// What is fixed at build time: the identity, the three windows and which pages may use the bridge.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace varnel {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kFeedLabel = "feed";
inline constexpr std::string_view kAtAimLabel = "at-aim";

struct AppIdentity {
    std::string_view product_name = "Varnel";
    std::string_view version = "0.1.0";
    std::string_view identifier = "com.varnel.shell";
    std::string_view description = "Varnel \u2014 shell nativo (thin client)";
    std::string_view package_name = "varnel-shell";
};
inline constexpr AppIdentity kIdentity{};

struct LogicalSize {
    int width = 0;
    int height = 0;
};
struct LogicalPosition {
    int x = 0;
    int y = 0;
};

struct WindowDefinition {
    std::string_view label;
    std::string_view page;  // path and query on the front-end origin
    std::string_view title;
    LogicalSize inner_size;
    std::optional<LogicalPosition> position;
    bool centered = false;
    std::optional<LogicalSize> min_size;
    bool resizable = true;
    bool focus_on_create = true;
    bool transparent = true;
    bool decorations = true;
    bool always_on_top = true;
    bool skip_taskbar = false;
};

// "main", "feed" and "at-aim", in creation order. All are created hidden.
const std::vector<WindowDefinition>& window_definitions();

// scheme://host[:port] of the remote front-end.
struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case; IPv6 in brackets
    std::uint16_t port = 0;

    std::string serialised() const;  // as a page's location.origin shows it
    bool operator==(const Origin&) const = default;
};

// Parses an absolute http(s) URL's origin. Userinfo is skipped; default ports are filled in.
Result<Origin> origin_of(std::string_view url);

// The build setting: https with any host, or plain http on a loopback host only. Paths, queries
// and fragments are refused, so the setting is an origin and nothing more.
Result<Origin> parse_frontend_origin(std::string_view text);

// The bundled local pages are served under this scheme and host.
inline constexpr std::string_view kLocalScheme = "varnel";
inline constexpr std::string_view kLocalOrigin = "varnel://localhost";

// True for a page whose origin is exactly the front-end's, or for a bundled local page.
bool is_trusted_page(const Origin& frontend, std::string_view url);

}  // namespace varnel
