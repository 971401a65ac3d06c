// SPDX-License-Identifier: MIT
#include "settings/settings_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace varnel {

namespace {

// Decodes one UTF-8 sequence at `pos`; returns its length, or 0 when it is malformed.
std::size_t utf8_sequence(std::string_view text, std::size_t pos, char32_t& code_point)
{
    // The cast keeps bytes from 0x80 up positive; as a signed char, 0xC3 would be -61 and pass for
    // ASCII.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    // The smallest code point that needs the chosen length. A smaller result is an overlong form:
    // C0 80 decodes to 0, below 0x80, and is refused at the end.
    char32_t min_value = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        min_value = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        min_value = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        min_value = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a truncated sequence.
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 80 A8 gives 0x2, then 0x80, then 0x2028.
        code_point = (code_point << 6) | (byte(pos + i) & 0x3F);
    }
    // The lead byte alone does not rule these out: F4 90 80 80 has a valid shape but decodes to
    // 0x110000. Surrogates belong to UTF-16 only.
    if (code_point < min_value || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// The White_Space property of the Unicode character database.
bool is_unicode_space(char32_t c)
{
    // U+FEFF is not in the set, so a text holding just a byte-order mark is not blank and load()
    // goes on to report it.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Appends to one buffer while value(), array() and object() call each other down the tree. The
// depth is the nesting level of the value being written: its closing bracket is indented by that
// much and its members by one level more. After an error the buffer holds a partial text, so the
// writer must be dropped.
class Writer {
public:
    Result<void> value(const Json& v, int depth)
    {
        switch (v.type()) {
        case Json::value_t::null: out_ += "null"; return {};
        case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; return {};
        case Json::value_t::number_integer: out_ += std::to_string(v.get<std::int64_t>()); return {};
        case Json::value_t::number_unsigned: out_ += std::to_string(v.get<std::uint64_t>()); return {};
        case Json::value_t::number_float: return number(v.get<double>());
        case Json::value_t::string: return string(v.get_ref<const std::string&>());
        case Json::value_t::array: return array(v, depth);
        case Json::value_t::object: return object(v, depth);
        case Json::value_t::binary:
        case Json::value_t::discarded: break;
        }
        return make_error("value has no JSON form");
    }

    // Moves the buffer out, so it belongs after the last successful value().
    std::string take() { return std::move(out_); }

private:
    Result<void> number(double d)
    {
        if (!std::isfinite(d)) {
            return make_error("number is not finite");
        }
        // 2^63 and 2^64 are exact doubles, so these bounds are exact.
        constexpr double kTwoTo63 = 9223372036854775808.0;
        constexpr double kTwoTo64 = 18446744073709551616.0;
        // Negative zero is kept out because it satisfies d >= 0 and would lose its sign. Other
        // integral values lose their fraction here: 3.0 is written as 3, the same text as the
        // integer 3.
        if (std::trunc(d) == d && !(d == 0 && std::signbit(d))) {
            // The range is tested before the cast, since converting a double that does not fit is
            // undefined. 2^64 itself is excluded.
            if (d >= 0 && d < kTwoTo64) {
                out_ += std::to_string(static_cast<std::uint64_t>(d));
                return {};
            }
            // The lower bound is inclusive because -2^63 is the smallest std::int64_t.
            if (d < 0 && d >= -kTwoTo63) {
                out_ += std::to_string(static_cast<std::int64_t>(d));
                return {};
            }
        }
        if (d == 0) {
            out_ += "-0.0";  // keeps the sign, which "-0" would lose on reading
            return {};
        }
        // Shortest round trip. An integral value past 64 bits would come out as a long run of
        // digits that readers take for an integer they cannot hold: give it an exponent instead.
        char buffer[40];
        // 2^64 becomes 1.8446744073709552e+19; without a format, to_chars would pick the shorter
        // plain form, 18446744073709551616.
        const bool integral = std::trunc(d) == d;
        const auto [end, ec] = integral ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific)
                                        : std::to_chars(buffer, buffer + sizeof buffer, d);
        if (ec != std::errc()) {
            return make_error("number cannot be written");
        }
        out_.append(buffer, end);
        return {};
    }

    Result<void> string(const std::string& s)
    {
        // Checked up front because bytes from 0x80 up are copied unchanged below. Object keys pass
        // through here as well.
        if (!is_valid_utf8(s)) {
            return make_error("string is not valid UTF-8");
        }
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (const char ch : s) {
            // Without the cast, bytes of multi-byte characters could be negative, fall below 0x20
            // and be escaped one by one.
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                if (c < 0x20) {
                    out_ += "\\u00";
                    out_ += kHex[c >> 4];
                    out_ += kHex[c & 0x0F];
                } else {
                    out_ += ch;
                }
            }
        }
        out_ += '"';
        return {};
    }

    Result<void> array(const Json& v, int depth)
    {
        // An empty array stays on one line; the general path would put a line break between its
        // brackets.
        if (v.empty()) {
            out_ += "[]";
            return {};
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : v) {
            // The separator goes before each element, so no comma follows the last one.
            out_ += first ? "\n" : ",\n";
            first = false;
            indent(depth + 1);
            if (auto done = value(element, depth + 1); !done) {
                return done;
            }
        }
        out_ += '\n';
        indent(depth);
        out_ += ']';
        return {};
    }

    Result<void> object(const Json& v, int depth)
    {
        if (v.empty()) {
            out_ += "{}";
            return {};
        }
        // std::string compares as unsigned bytes, which is the order the file promises.
        std::vector<std::pair<const std::string*, const Json*>> members;
        // Holds pointers into v, so keys and values are not copied; v must stay unchanged until
        // the loop below ends.
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it) {
            members.emplace_back(&it.key(), &it.value());
        }
        // Byte order puts "Zoom" before "audio" and "a10" before "a2". Nested objects are sorted
        // when value() reaches them.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            out_ += first ? "\n" : ",\n";
            first = false;
            indent(depth + 1);
            if (auto done = string(*key); !done) {
                return done;
            }
            out_ += ": ";
            if (auto done = value(*member, depth + 1); !done) {
                return done;
            }
        }
        out_ += '\n';
        indent(depth);
        out_ += '}';
        return {};
    }

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

    std::string out_;
};

}  // namespace

bool is_blank_text(std::string_view text)
{
    char32_t code_point = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8_sequence(text, pos, code_point);
        // A malformed sequence counts as not blank. Returning here also matters for the loop,
        // which would never advance on a length of 0.
        if (length == 0 || !is_unicode_space(code_point)) {
            return false;
        }
        pos += length;
    }
    return true;
}

Result<std::string> write_settings_json(const Json& value)
{
    Writer writer;
    if (auto done = writer.value(value, 0); !done) {
        // The partial text is discarded with the writer; only the error text goes on to the
        // caller.
        return make_error(done.error());
    }
    return writer.take();
}

}  // namespace varnel
