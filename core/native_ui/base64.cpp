// SPDX-License-Identifier: MIT
#include "native_ui/base64.hpp"

#include <array>

namespace varnel {

namespace {

// Converts bytes to base64 text and back through 24-bit groups, three bytes to four symbols. Both
// directions rest on the one alphabet below, the decoder by way of an inverse table computed at
// compile time. Encoding has no refusals; decoding first counts the symbols and bounds the size,
// then checks each symbol as it fills a group.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit value, or to -1 when it is outside the alphabet. `=` is -1 too, so the
// decoder must handle it before the lookup.
constexpr std::array<int, 256> decode_table()
{
    std::array<int, 256> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    }
    return table;
}

bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16U) | (bytes[i + 1] << 8U) | bytes[i + 2];
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += kAlphabet[(v >> 6U) & 63U];
        out += kAlphabet[v & 63U];
    }
    // One or two bytes are left. `Ma` is 0x4D 0x61, so v is 0x4D6100, the symbols are 19, 22 and
    // 4, and the text is `TWE=`.
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t v = (bytes[i] << 16U) | (rest == 2 ? bytes[i + 1] << 8U : 0U);
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += rest == 2 ? kAlphabet[(v >> 6U) & 63U] : '=';
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text, std::size_t max_bytes)
{
    static constexpr auto table = decode_table();
    std::size_t symbols = 0;
    for (const char c : text) {
        symbols += is_space(c) ? 0 : 1;
    }
    if (symbols % 4 != 0) {
        return make_error("bad base64: length is not a multiple of 4");
    }
    // Padding can take up to two bytes off this count, so the bound is loose by two and the exact
    // one follows at the end. With max_bytes 4, eight symbols count as 6 and pass, since they may
    // hold just 4 bytes.
    if (symbols / 4 * 3 > max_bytes + 2) {
        return make_error("too large: more than " + std::to_string(max_bytes) + " bytes");
    }
    std::vector<std::uint8_t> out;
    out.reserve(symbols / 4 * 3);
    std::uint32_t acc = 0;
    int have = 0;
    int padding = 0;
    for (const char c : text) {
        if (is_space(c)) {
            continue;
        }
        if (c == '=') {
            ++padding;
            acc <<= 6U;
            ++have;
        } else {
            const int v = table[static_cast<unsigned char>(c)];
            if (v < 0 || padding > 0) {
                return make_error("bad base64: unexpected character");
            }
            acc = (acc << 6U) | static_cast<std::uint32_t>(v);
            ++have;
        }
        if (have == 4) {
            // The count runs over the whole text and is not reset with the group, so a second
            // padded group is refused as well.
            if (padding > 2) {
                return make_error("bad base64: too much padding");
            }
            out.push_back(static_cast<std::uint8_t>(acc >> 16U));
            if (padding < 2) {
                out.push_back(static_cast<std::uint8_t>(acc >> 8U));
            }
            if (padding < 1) {
                out.push_back(static_cast<std::uint8_t>(acc));
            }
            acc = 0;
            have = 0;
        }
    }
    if (out.size() > max_bytes) {
        return make_error("too large: more than " + std::to_string(max_bytes) + " bytes");
    }
    return out;
}

}  // namespace varnel
