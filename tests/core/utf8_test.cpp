// SPDX-License-Identifier: MIT
#include "util/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

#include "json.hpp"

namespace varnel {
namespace {

// Checks that bytes outside well-formed UTF-8 become visible \xNN text while valid sequences pass
// through unchanged. A second test covers text that was not escaped first and must still reach a
// page.
struct Utf8Case {
    const char* name;
    std::string input;
    std::string escaped;
};

class Utf8Escape : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Escape, EscapesOnlyBytesOutsideWellFormedSequences)
{
    const auto& c = GetParam();
    const std::string out = escape_invalid_utf8(c.input);
    EXPECT_EQ(out, c.escaped);
    EXPECT_TRUE(is_valid_utf8(out));
    // Input counts as valid exactly when escaping leaves it unchanged, so the two functions have
    // to agree on every row.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.escaped);
    // What comes out can always be written into a page's JSON.
    EXPECT_NO_THROW((void)Json(out).dump());
}

// Each bad byte is escaped on its own: E2 82 lacks its third byte and becomes \xE2\x82. The nul
// row passes a length, since a plain literal would stop at the zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Escape,
    ::testing::Values(
        Utf8Case{"ascii", "last read: '<'", "last read: '<'"},
        Utf8Case{"two_three_four_byte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAF", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAF"},
        Utf8Case{"latin1_byte_in_a_name", "last read: '\"Jos\xE9'", "last read: '\"Jos\\xE9'"},
        Utf8Case{"lone_continuation", "a\x80z", "a\\x80z"},
        Utf8Case{"cut_at_the_end", "ab\xE2\x82", "ab\\xE2\\x82"},
        Utf8Case{"overlong_slash", "\xC0\xAF", "\\xC0\\xAF"},
        Utf8Case{"overlong_three_byte", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        Utf8Case{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        Utf8Case{"beyond_u10ffff", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        Utf8Case{"invalid_lead_then_valid", "\xFF\xC3\xA9", "\\xFF\xC3\xA9"},
        Utf8Case{"nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const ::testing::TestParamInfo<Utf8Case>& row) { return std::string(row.param.name); });

TEST(PageText, BadBytesThatSlipThroughAreReplacedNotThrown)
{
    const Json status = {{"last_error", "json: last read: '\"Jos\xE9'"}};
    // An ordinary dump is strict about UTF-8 and throws on the lone E9.
    EXPECT_THROW((void)status.dump(), nlohmann::json::type_error);
    // EF BF BD is U+FFFD, the replacement character.
    EXPECT_EQ(to_page_text(status), "{\"last_error\":\"json: last read: '\\\"Jos\xEF\xBF\xBD'\"}");
}

}  // namespace
}  // namespace varnel
