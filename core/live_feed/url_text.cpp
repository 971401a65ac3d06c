// SPDX-License-Identifier: MIT
#include "live_feed/url_text.hpp"

#include <array>
#include <cstdint>

namespace varnel {

namespace {

bool is_white_space(char32_t c)
{
    // The White_Space property of the Unicode Character Database (PropList.txt).
    static constexpr std::array<char32_t, 25> kSingles{
        0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
        0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
    };
    for (const char32_t w : kSingles) {
        if (c == w) {
            return true;
        }
    }
    return false;
}

// Length in bytes of the white-space character at the front, or 0.
std::size_t white_space_prefix(std::string_view s)
{
    if (s.empty()) {
        return 0;
    }
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) {
        return is_white_space(b0) ? 1 : 0;
    }
    std::size_t len = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
    } else {
        return 0;  // no white space needs four bytes
    }
    if (s.size() < len) {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    return is_white_space(c) ? len : 0;
}

// Length in bytes of the white-space character at the end, or 0.
std::size_t white_space_suffix(std::string_view s)
{
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        const auto b = static_cast<std::uint8_t>(s[s.size() - len]);
        if ((b & 0xC0) == 0x80) {
            continue;  // a continuation byte; the character starts further left
        }
        return white_space_prefix(s.substr(s.size() - len)) == len ? len : 0;
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text)
{
    while (const std::size_t n = white_space_prefix(text)) {
        text.remove_prefix(n);
    }
    while (const std::size_t n = white_space_suffix(text)) {
        text.remove_suffix(n);
    }
    return text;
}

std::string_view strip_trailing_slashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace varnel
