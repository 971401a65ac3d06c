// SPDX-License-Identifier: MIT
#include "shell/open_url.hpp"

#include <gtest/gtest.h>

namespace varnel {
namespace {

// Checks which URLs open_url passes on and what it answers. RecordingOpener takes the place of the
// system opener: it keeps each URL it is given and fails on demand. The table test expects a
// refused URL never to reach the opener, and the last test expects an opener failure to come back
// with a prefix.
class RecordingOpener : public UrlOpener {
public:
    Result<void> open(const std::string& url) override
    {
        // Recorded before the failure check, so a failing call leaves its trace too.
        opened.push_back(url);
        if (!failure.empty()) {
            return make_error(failure);
        }
        return {};
    }
    std::vector<std::string> opened;
    // While this is empty, open succeeds; any other text is returned as the error.
    std::string failure;
};

struct UrlCase {
    const char* label;
    const char* url;
    bool accepted;
};

class OpenUrlRule : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrlRule, OpensOnlyHttpAndHttpsWrittenExactly)
{
    RecordingOpener opener;
    const auto result = open_url(opener, Json{{"url", GetParam().url}});
    if (GetParam().accepted) {
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(*result, Json(nullptr));
        EXPECT_EQ(opener.opened, std::vector<std::string>{GetParam().url});
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "only http(s) URLs allowed");
        EXPECT_TRUE(opener.opened.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenUrlRule,
    ::testing::Values(UrlCase{"https", "https://example.org/a?b=1&c=2#f", true},
                      UrlCase{"http", "http://example.org", true},
                      UrlCase{"bare_scheme", "https://", true},
                      UrlCase{"capitals", "HTTPS://example.org", false},
                      UrlCase{"mixed_case", "Http://example.org", false},
                      UrlCase{"ftp", "ftp://example.org", false},
                      UrlCase{"mailto", "mailto:someone@example.org", false},
                      UrlCase{"single_slash", "https:/example.org", false},
                      UrlCase{"leading_blank", " https://example.org", false},
                      UrlCase{"empty", "", false},
                      UrlCase{"javascript", "javascript:alert(1)", false},
                      UrlCase{"file", "file:///etc/passwd", false}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(OpenUrl, ReportsTheLauncherFailure)
{
    RecordingOpener opener;
    opener.failure = "No such file or directory";
    const auto result = open_url(opener, Json{{"url", "https://example.org"}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "open failed: No such file or directory");
}

}  // namespace
}  // namespace varnel
