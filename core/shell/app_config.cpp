// SPDX-License-Identifier: MIT
#include "shell/app_config.hpp"

#include <algorithm>
#include <charconv>

namespace varnel {

// Holds the fixed window list and decides which page addresses count as the application's own. The
// list is built on the first call and handed out by reference, so callers share one copy. URL
// checks go through origin_of, which reduces an address to lower-case scheme, host and explicit
// port; parse_frontend_origin puts stricter rules on top of it for the configured front-end, and
// is_trusted_page compares a page's origin with that result field by field. Failures come back as
// error texts, not exceptions.
const std::vector<WindowDefinition>& window_definitions()
{
    static const std::vector<WindowDefinition> definitions = {
        WindowDefinition{
            .label = kMainLabel,
            .page = "/app.html",
            .title = "Varnel",
            .inner_size = {400, 920},
            .position = LogicalPosition{40, 80},
            .centered = false,
            .min_size = LogicalSize{380, 800},
            .resizable = true,
            .focus_on_create = true,
            .transparent = true,
            .decorations = true,
            .always_on_top = true,
            .skip_taskbar = false,
        },
        WindowDefinition{
            .label = kFeedLabel,
            .page = "/app.html?view=feed",
            .title = "Varnel \u2014 Feed",
            .inner_size = {480, 360},
            .position = LogicalPosition{20, 20},
            .centered = false,
            .min_size = LogicalSize{260, 120},
            .resizable = true,
            .focus_on_create = true,
            .transparent = true,
            .decorations = false,
            .always_on_top = true,
            .skip_taskbar = true,
        },
        WindowDefinition{
            .label = kAtAimLabel,
            .page = "/at.html",
            .title = "AT Aim",
            .inner_size = {900, 1000},
            .position = std::nullopt,
            .centered = true,
            .min_size = std::nullopt,
            .resizable = false,
            .focus_on_create = false,
            .transparent = true,
            .decorations = false,
            .always_on_top = true,
            .skip_taskbar = true,
        },
    };
    return definitions;
}

namespace {

// Changes A to Z only, whatever the locale; other bytes pass through untouched.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// Anything but "https" gets 80, so callers check the scheme first, in lower case.
std::uint16_t default_port(std::string_view scheme)
{
    return scheme == "https" ? 443 : 80;
}

// 127.0.0.0/8 written as a dotted quad, localhost, or the IPv6 loopback.
bool is_loopback_host(std::string_view host)
{
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    int octets = 0;
    int first = -1;
    for (std::string_view rest = host; octets < 4; ++octets) {
        const auto dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        int value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The end check refuses parts with trailing characters: "1a" parses as 1 but stops before
        // the "a".
        if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || value > 255) {
            return false;
        }
        if (first < 0) {
            first = value;
        }
        if (dot == std::string_view::npos) {
            return octets == 3 && first == 127;
        }
        rest.remove_prefix(dot + 1);
    }
    // Reached when a dot follows the fourth part, as in "127.0.0.1.5".
    return false;
}

}  // namespace

std::string Origin::serialised() const
{
    std::string out = scheme + "://" + host;
    if (port != default_port(scheme)) {
        out += ":" + std::to_string(port);
    }
    return out;
}

Result<Origin> origin_of(std::string_view url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return make_error("not an absolute URL");
    }
    Origin origin;
    origin.scheme = ascii_lower(url.substr(0, scheme_end));
    if (origin.scheme != "http" && origin.scheme != "https") {
        return make_error("scheme must be http or https");
    }
    std::string_view authority = url.substr(scheme_end + 3);
    // Cut at the path, query or fragment first, so that an "@" or ":" further along is not taken
    // for userinfo or a port.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return make_error("unterminated IPv6 address");
        }
        // The brackets stay part of the host, which is the form is_loopback_host compares with:
        // "[::1]:8080" splits into "[::1]" and "8080".
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return make_error("junk after IPv6 address");
            }
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) {
        return make_error("missing host");
    }
    origin.host = ascii_lower(host);
    origin.port = default_port(origin.scheme);
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The range is checked on the wider type, before the cast to 16 bits could wrap 65537
        // round to 1.
        if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
            return make_error("bad port");
        }
        origin.port = static_cast<std::uint16_t>(value);
    }
    return origin;
}

Result<Origin> parse_frontend_origin(std::string_view text)
{
    auto origin = origin_of(text);
    if (!origin) {
        return make_error("front-end origin `" + std::string(text) + "`: " + origin.error());
    }
    // The find cannot miss here, since origin_of has already required "://".
    const auto after_scheme = text.find("://") + 3;
    // origin_of drops these parts silently, so they are looked for in the original text. Even a
    // lone trailing slash is refused.
    if (text.find_first_of("/?#@", after_scheme) != std::string_view::npos) {
        return make_error("front-end origin `" + std::string(text) + "` must be scheme://host[:port] only");
    }
    if (origin->scheme == "http" && !is_loopback_host(origin->host)) {
        return make_error("front-end origin `" + std::string(text) +
                          "` must use https (plain http is allowed on a loopback host only)");
    }
    return origin;
}

bool is_trusted_page(const Origin& frontend, std::string_view url)
{
    if (url.starts_with(kLocalOrigin) && url.size() > kLocalOrigin.size() && url[kLocalOrigin.size()] == '/') {
        return true;
    }
    const auto origin = origin_of(url);
    return origin.ok() && *origin == frontend;
}

}  // namespace varnel
