// SPDX-License-Identifier: MIT
// The page bridge of the WebView2 host against a fake view: which messages reach the shell, where
// answers and events go, and what happens to them once the page is gone.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_ui_thread.hpp"
#include "json.hpp"
#include "webview/page_bridge.hpp"

namespace varnel::win {
namespace {

// Drives PageBridge by direct calls, with no browser behind it. The fixture gives it a view that
// keeps what is posted, a UI thread whose tasks run on request, and handlers that record calls and
// departed pages. A test sends text of the form id:body, takes the stored reply from the recorded
// call, answers or drops it, and then looks at what the view was sent. A direct answer shows up at
// once, but the error for a dropped one appears only after the UI tasks have run.
constexpr const char* kFrontend = "https://app.example.org";
constexpr const char* kPage = "https://app.example.org/app.html?view=feed";

class FakeView : public PageView {
public:
    // Tests overwrite this to imitate navigation; an empty string stands for a view with no
    // document.
    std::string document = kPage;
    std::vector<Json> posted;

    std::string document_url() override { return document; }
    // Parsing here lets tests compare structure, whatever the key order or spacing of the posted
    // text.
    void post_json(const std::string& json) override { posted.push_back(Json::parse(json)); }
};

// Owns copies of the text, since the handler is handed only string views, and keeps the reply so
// that a test decides when to answer, twice or not at all.
struct Call {
    std::string window;
    std::string message;
    std::function<void(Result<std::string>)> reply;
};

class PageBridgeTest : public testing::Test {
protected:
    PageBridgeTest()
    {
        bridge_ = std::make_unique<PageBridge>(*origin_of(kFrontend), "feed", view_, ui_);
        bridge_->set_message_handler([this](std::string_view window, std::string_view message, auto reply) {
            calls_.push_back(Call{std::string(window), std::string(message), std::move(reply)});
        });
        bridge_->set_page_gone_handler([this](std::string_view window) { gone_.emplace_back(window); });
    }

    // Always passes a real string; the null case of a non-string message has to call the bridge
    // directly.
    void send(const std::string& text, MessageSender sender = MessageSender::top_level, const std::string& source = kPage)
    {
        bridge_->on_web_message(sender, source, &text);
    }

    // The view and UI thread are declared before bridge_, so they are destroyed after the bridge
    // that was constructed over them.
    FakeView view_;
    FakeUi ui_;
    std::unique_ptr<PageBridge> bridge_;
    std::vector<Call> calls_;
    std::vector<std::string> gone_;
};

// Who may call: WebView2 gives every script of a page chrome.webview, so the sender is the boundary.
struct GateCase {
    const char* name;
    MessageSender sender;
    const char* source;
    const char* document;  // the view's current document when the message arrives
    bool heard;
};

// Two URLs have to match the front end: the one the message came from and the one the view shows
// on arrival. In view_navigated_away_meanwhile the source is still kPage, yet the changed document
// alone gets the message refused.
const GateCase kGateCases[] = {
    {"front_end_top_level", MessageSender::top_level, kPage, kPage, true},
    {"front_end_default_port_spelled_out", MessageSender::top_level, "https://APP.example.org:443/x", kPage, true},
    {"iframe_of_the_front_end", MessageSender::frame, kPage, kPage, false},
    {"unknown_sender", MessageSender::unknown, kPage, kPage, false},
    {"other_origin", MessageSender::top_level, "https://evil.example/app.html", kPage, false},
    {"other_port", MessageSender::top_level, "https://app.example.org:8443/app.html", kPage, false},
    {"plain_http", MessageSender::top_level, "http://app.example.org/app.html", kPage, false},
    {"lookalike_host", MessageSender::top_level, "https://app.example.org.evil.example/", kPage, false},
    {"front_end_as_userinfo", MessageSender::top_level, "https://app.example.org@evil.example/", kPage, false},
    {"about_blank", MessageSender::top_level, "about:blank", kPage, false},
    {"view_navigated_away_meanwhile", MessageSender::top_level, kPage, "https://evil.example/", false},
    {"view_has_no_document", MessageSender::top_level, kPage, "", false},
};

// PageBridgeTest derives from plain testing::Test, so the parameter interface is mixed in here and
// TEST_F and TEST_P can share one fixture.
class PageBridgeGate : public PageBridgeTest, public testing::WithParamInterface<GateCase> {};

TEST_P(PageBridgeGate, HearsOnlyTheTopLevelFrontEndDocument)
{
    const GateCase& c = GetParam();
    view_.document = c.document;
    send(R"(1:{"cmd":"get_feed_locked"})", c.sender, c.source);
    // ASSERT rather than EXPECT, because calls_[0] below must not be read from an empty vector.
    ASSERT_EQ(calls_.size(), c.heard ? 1u : 0u);
    if (c.heard) {
        EXPECT_EQ(calls_[0].window, "feed");
        EXPECT_EQ(calls_[0].message, R"({"cmd":"get_feed_locked"})");
    }
    // Holds for accepted rows too: their reply is still stored in calls_, neither answered nor
    // dropped.
    EXPECT_TRUE(view_.posted.empty()) << "a refused message gets no answer either";
}

INSTANTIATE_TEST_SUITE_P(Senders, PageBridgeGate, testing::ValuesIn(kGateCases),
                         [](const testing::TestParamInfo<GateCase>& entry) { return std::string(entry.param.name); });

TEST_F(PageBridgeTest, MalformedCallsNeverReachTheShell)
{
    // In order: empty text, no digits, a letter before the id, no colon, a sign, sixteen digits,
    // and a leading space.
    for (const std::string text : {"", ":{}", "x1:{}", "1{}", "-1:{}", "1234567890123456:{}", " 1:{}"}) {
        send(text);
    }
    bridge_->on_web_message(MessageSender::top_level, kPage, nullptr);  // a message that was not a string
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(view_.posted.empty());

    send("123456789012345:{}");  // the longest id the relay may send
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].message, "{}");
}

TEST_F(PageBridgeTest, AnswersGoBackWithTheirIdAsEnvelopes)
{
    send(R"(7:{"cmd":"a"})");
    send(R"(8:{"cmd":"b"})");
    ASSERT_EQ(calls_.size(), 2u);
    // Answered in reverse order, so id 8 is posted before id 7 and only the id ties an answer to
    // its call.
    calls_[1].reply(make_error("bad \"thing\""));
    calls_[0].reply(std::string(R"({"locked":true})"));
    calls_[0].reply(std::string("null"));  // a second answer is ignored

    ASSERT_EQ(view_.posted.size(), 2u);
    // The reply field is a string that itself holds JSON, so quotes in the error text are escaped
    // inside it. On success the answer's text is embedded as a JSON value: {"locked":true} turns
    // into an object under value.
    EXPECT_EQ(view_.posted[0], (Json{{"kind", "reply"}, {"id", 8}, {"reply", R"({"ok":false,"error":"bad \"thing\""})"}}));
    EXPECT_EQ(view_.posted[1], (Json{{"kind", "reply"}, {"id", 7}, {"reply", R"({"ok":true,"value":{"locked":true}})"}}));
}

TEST_F(PageBridgeTest, AnswerDroppedUnansweredBecomesAnError)
{
    send("3:{}");
    calls_.clear();  // the handler lets go of the reply without answering
    EXPECT_TRUE(view_.posted.empty()) << "the error answer goes through the UI thread";
    ui_.run_all();
    ASSERT_EQ(view_.posted.size(), 1u);
    EXPECT_EQ(view_.posted[0]["id"], 3);
    // Parsed a second time because the envelope carries the reply as text.
    EXPECT_EQ(Json::parse(view_.posted[0]["reply"].get<std::string>())["ok"], false);
}

TEST_F(PageBridgeTest, AnswersForAPageThatWentAreDropped)
{
    send("1:{}");
    send("2:{}");
    bridge_->on_new_document();  // a reload: the new document never asked
    ASSERT_EQ(gone_, std::vector<std::string>{"feed"});
    calls_[0].reply(std::string("1"));
    // Drops the second call unanswered, which would normally queue an error, so running the UI
    // tasks proves that this is discarded too. It also makes the new document's call the first
    // entry again.
    calls_.clear();
    ui_.run_all();
    EXPECT_TRUE(view_.posted.empty());

    send("3:{}");  // the new document's own call is answered
    calls_[0].reply(std::string("3"));
    ASSERT_EQ(view_.posted.size(), 1u);
    EXPECT_EQ(view_.posted[0]["id"], 3);
}

TEST_F(PageBridgeTest, AnswersAfterTheViewOrBridgeWentAreDropped)
{
    send("1:{}");
    send("2:{}");
    bridge_->on_view_gone();
    bridge_->on_view_gone();
    EXPECT_EQ(gone_.size(), 1u) << "a view goes once";
    calls_[0].reply(std::string("1"));
    bridge_.reset();
    // The stored reply outlives the bridge, so calling it now must not reach into the destroyed
    // object.
    calls_[1].reply(std::string("2"));
    calls_.clear();
    ui_.run_all();
    EXPECT_TRUE(view_.posted.empty());
}

TEST_F(PageBridgeTest, EventsReachOnlyAFrontEndDocument)
{
    // Each payload has its own letter, so the single event left at the end shows which document
    // received it.
    bridge_->deliver("kill-event", R"({"killer":"a"})");
    view_.document = "https://evil.example/";
    bridge_->deliver("kill-event", R"({"killer":"b"})");
    view_.document = "";
    bridge_->deliver("kill-event", R"({"killer":"c"})");

    ASSERT_EQ(view_.posted.size(), 1u);
    EXPECT_EQ(view_.posted[0], (Json{{"kind", "event"}, {"name", "kill-event"}, {"payload", R"({"killer":"a"})"}}));
}

TEST_F(PageBridgeTest, NewWindowRequestsGoToTheHandlerOnlyFromTheFrontEnd)
{
    std::vector<std::string> opened;
    bridge_->set_new_window_handler([&opened](const std::string& url) -> Result<void> {
        opened.push_back(url);
        return {};
    });
    // The view's document decides, not the requested URL: docs.example.org is a different origin
    // from the front end and is still passed to the handler.
    bridge_->on_new_window_request("https://docs.example.org/help");
    view_.document = "https://evil.example/";
    bridge_->on_new_window_request("https://phish.example/");
    EXPECT_EQ(opened, std::vector<std::string>{"https://docs.example.org/help"});

    // Back on the front end, since otherwise the handlers below would not run and the no-throw
    // checks would prove nothing.
    view_.document = kPage;
    bridge_->set_new_window_handler([](const std::string&) -> Result<void> { return make_error("not http"); });
    EXPECT_NO_THROW(bridge_->on_new_window_request("file:///c:/windows"));
    // Neither an error result nor an exception from the handler may escape the bridge.
    bridge_->set_new_window_handler([](const std::string&) -> Result<void> { throw std::runtime_error("opener broke"); });
    EXPECT_NO_THROW(bridge_->on_new_window_request("https://docs.example.org/"));
}

}  // namespace
}  // namespace varnel::win
