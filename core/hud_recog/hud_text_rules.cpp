// SPDX-License-Identifier: MIT
#include "hud_recog/hud_text_rules.hpp"

#include <array>
#include <charconv>
#include <string>

namespace varnel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`, advancing it; malformed input gives U+FFFD for one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    int length = 1;
    char32_t cp = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
    } else if (lead >= 0xE0) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0x80) {
        ++pos;
        return kReplacement;
    }
    if (pos + static_cast<std::size_t>(length) > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((byte & 0xC0u) != 0x80u) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (byte & 0x3Fu);
    }
    pos += static_cast<std::size_t>(length);
    return cp;
}

std::u32string decode(std::string_view text)
{
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) {
        out.push_back(next_code_point(text, pos));
    }
    return out;
}

// Unicode White_Space.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Full upper-casing, as far as it can matter here: only the last three characters are compared,
// and only with I and M after folding, so the letters whose upper-case form contains one of
// I, L, H, N, M (or 1, |, U+0130, which stay themselves) are mapped; every other character stays
// something that is neither, whatever its upper case.
void append_upper(std::u32string& out, char32_t c)
{
    if (c >= U'a' && c <= U'z') {
        out.push_back(c - U'a' + U'A');
        return;
    }
    switch (c) {
    case 0x0131: out.push_back(U'I'); return;            // dotless i
    case 0x0149: out.append(U"\u02BCN"); return;         // n preceded by apostrophe
    case 0x1E96: out.append(U"H\u0331"); return;         // h with line below
    case 0xFB01: out.append(U"FI"); return;              // fi ligature
    case 0xFB02: out.append(U"FL"); return;              // fl ligature
    case 0xFB03: out.append(U"FFI"); return;             // ffi ligature
    case 0xFB04: out.append(U"FFL"); return;             // ffl ligature
    default: out.push_back(c); return;
    }
}

}  // namespace

std::optional<std::int32_t> parse_leading_int(std::string_view text)
{
    const std::u32string cps = decode(text);
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && is_white_space(cps[begin])) {
        ++begin;
    }
    while (end > begin && is_white_space(cps[end - 1])) {
        --end;
    }
    bool negative = false;
    if (begin < end && cps[begin] == U'+') {
        ++begin;
    } else if (begin < end && (cps[begin] == U'-' || cps[begin] == 0x2212)) {
        negative = true;
        ++begin;
    }
    std::string digits = negative ? "-" : "";
    while (begin < end && cps[begin] >= U'0' && cps[begin] <= U'9') {
        digits.push_back(static_cast<char>(cps[begin]));
        ++begin;
    }
    if (digits.empty() || digits == "-") {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> pick_value(const std::vector<HudWord>& words)
{
    std::optional<std::int32_t> best;
    float best_right = 0;
    for (const HudWord& word : words) {
        const auto value = parse_leading_int(word.text);
        if (value && (!best || word.right >= best_right)) {
            best = value;
            best_right = word.right;
        }
    }
    return best;
}

bool is_mil_label(std::string_view text)
{
    std::u32string upper;
    for (const char32_t c : decode(text)) {
        append_upper(upper, c);
    }
    if (upper.size() < 3) {
        return false;
    }
    const auto fold = [](char32_t c) -> char32_t {
        switch (c) {
        case U'1':
        case U'L':
        case U'|':
        case 0x0130: return U'I';
        case U'H':
        case U'N': return U'M';
        default: return c;
        }
    };
    const std::size_t n = upper.size();
    return fold(upper[n - 3]) == U'M' && fold(upper[n - 2]) == U'I' && fold(upper[n - 1]) == U'I';
}

}  // namespace varnel
