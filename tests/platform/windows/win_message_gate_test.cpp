// SPDX-License-Identifier: MIT
#include "webview/message_gate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnel {
namespace {

using win::MessageSender;

// Pins down two gates built around one front-end origin: which incoming web messages are accepted
// and to which document events may go out. Rows of sender, source URL and expected verdict feed a
// single parameterized test, in which a message passes only when a top-level sender is paired with
// a source of the front end's origin. The event gate takes no sender, so a plain test calls it
// with one document URL after another.
struct GateCase {
    const char* name;
    MessageSender sender;
    const char* source;
    bool accepted;
};

class WebMessageGate : public ::testing::TestWithParam<GateCase> {
protected:
    // The parse result is dereferenced unchecked, so this literal has to be a valid origin. gtest
    // builds a new fixture for each row.
    Origin frontend_ = *parse_frontend_origin("https://app.example.org");
};

TEST_P(WebMessageGate, OnlyTheFrontEndsTopLevelDocumentIsHeard)
{
    EXPECT_EQ(win::accept_web_message(frontend_, GetParam().sender, GetParam().source), GetParam().accepted);
}

const GateCase kGateCases[] = {
    {"FrontEndPage", MessageSender::top_level, "https://app.example.org/app.html?view=feed", true},
    {"DefaultPortWritten", MessageSender::top_level, "https://App.Example.org:443/at.html", true},
    {"FrontEndInAFrame", MessageSender::frame, "https://app.example.org/app.html", false},
    {"OtherHost", MessageSender::top_level, "https://evil.example.com/app.html", false},
    {"LookalikeSuffix", MessageSender::top_level, "https://app.example.org.evil.com/app.html", false},
    {"UserinfoHidingTheHost", MessageSender::top_level, "https://app.example.org@evil.com/app.html", false},
    {"PlainHttp", MessageSender::top_level, "http://app.example.org/app.html", false},
    {"OtherPort", MessageSender::top_level, "https://app.example.org:8443/app.html", false},
    {"AboutBlank", MessageSender::top_level, "about:blank", false},
    {"DataUrl", MessageSender::top_level, "data:text/html,<script>chrome.webview.postMessage(1)</script>", false},
    {"Empty", MessageSender::top_level, "", false},
    {"UnknownSender", MessageSender::unknown, "https://app.example.org/app.html", false},
};
// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, WebMessageGate, ::testing::ValuesIn(kGateCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(WebEventGate, EventsFollowTheViewsCurrentDocument)
{
    const Origin frontend = *parse_frontend_origin("http://127.0.0.1:8777");
    EXPECT_TRUE(win::may_deliver_events(frontend, "http://127.0.0.1:8777/app.html"));
    // After a navigation elsewhere (a link the page could not keep), nothing more goes there.
    EXPECT_FALSE(win::may_deliver_events(frontend, "http://127.0.0.1:8778/app.html"));
    EXPECT_FALSE(win::may_deliver_events(frontend, "https://example.org/"));
    EXPECT_FALSE(win::may_deliver_events(frontend, "about:blank"));
}

}  // namespace
}  // namespace varnel
