// SPDX-License-Identifier: MIT
#include "webview/page_bridge.hpp"

#include <optional>

#include "json.hpp"
#include "util/guard.hpp"
#include "util/log.hpp"

namespace varnel::win {

namespace {

constexpr std::size_t kMaxLoggedText = 200;
constexpr std::size_t kMaxIdDigits = 15;

std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text.substr(0, kMaxLoggedText)) {
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    }
    if (text.size() > kMaxLoggedText) {
        out += "...";
    }
    return out;
}

}  // namespace

void log_page_line(std::string_view what, std::string_view page_text)
{
    log_error(std::string(what) + ": " + printable(page_text));
}

std::optional<RelayCall> parse_relay_call(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > kMaxIdDigits) {
        return std::nullopt;
    }
    std::uint64_t id = 0;
    for (const char c : text.substr(0, colon)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return RelayCall{id, text.substr(colon + 1)};
}

// What outlives the bridge for the answers still owed: which document they belong to.
struct PageBridge::Shared {
    PageView* view = nullptr;  // null once the view is gone
    std::uint64_t document = 0;
};

namespace {

// The one answer a call is owed, posted to the document that asked if it is still there. When
// the handler drops it unanswered, the page gets an error rather than a promise that never settles.
class PendingAnswer {
public:
    PendingAnswer(std::uint64_t document, std::uint64_t id, UiThread& ui,
                  std::function<void(std::uint64_t, std::uint64_t, const std::string&)> send)
        : document_(document), id_(id), ui_(ui), send_(std::move(send))
    {
    }
    ~PendingAnswer()
    {
        if (!answered_) {
            // May run on any thread (the last holder of the answer); the view is touched on the
            // UI thread only.
            try {
                ui_.post([send = std::move(send_), document = document_, id = id_] {
                    send(document, id, R"({"ok":false,"error":"internal error: no answer"})");
                });
            } catch (...) {
            }
        }
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    void answer(const std::string& envelope)
    {
        if (!answered_) {
            answered_ = true;
            send_(document_, id_, envelope);
        }
    }

private:
    std::uint64_t document_;
    std::uint64_t id_;
    UiThread& ui_;
    std::function<void(std::uint64_t, std::uint64_t, const std::string&)> send_;
    bool answered_ = false;
};

}  // namespace

PageBridge::PageBridge(Origin frontend, std::string label, PageView& view, UiThread& ui)
    : frontend_(std::move(frontend)), label_(std::move(label)), view_(&view), ui_(ui),
      shared_(std::make_shared<Shared>())
{
    shared_->view = view_;
}

PageBridge::~PageBridge()
{
    shared_->view = nullptr;
}

bool PageBridge::showing_frontend()
{
    return shared_->view != nullptr && may_deliver_events(frontend_, shared_->view->document_url());
}

void PageBridge::on_web_message(MessageSender sender, std::string_view source, const std::string* text)
{
    // Any script of a page can post a message, so the sender's document is the boundary; the
    // view's own address is checked as well, as a message may arrive after a navigation began.
    if (!accept_web_message(frontend_, sender, source) || !showing_frontend()) {
        log_page_line("message refused from " + label_, source);
        return;
    }
    const auto call = text != nullptr ? parse_relay_call(*text) : std::nullopt;
    if (!call || !on_message_) {
        log_page_line("malformed message from " + label_, text != nullptr ? *text : std::string_view("(not a string)"));
        return;
    }
    const std::weak_ptr<Shared> weak = shared_;
    auto send = [weak](std::uint64_t document, std::uint64_t id, const std::string& envelope) {
        const auto shared = weak.lock();
        if (!shared || shared->view == nullptr || shared->document != document) {
            return;  // the page that asked is gone; another document must not see its answers
        }
        shared->view->post_json(
            to_page_text(Json{{"kind", "reply"}, {"id", id}, {"reply", envelope}}));
    };
    auto pending = std::make_shared<PendingAnswer>(shared_->document, call->id, ui_, std::move(send));
    on_message_(label_, call->call, [pending](Result<std::string> result) {
        pending->answer(result ? R"({"ok":true,"value":)" + *result + "}"
                               : to_page_text(Json{{"ok", false}, {"error", result.error()}}));
    });
}

void PageBridge::deliver(std::string_view name, std::string_view payload_json)
{
    if (!showing_frontend()) {
        return;
    }
    shared_->view->post_json(to_page_text(
        Json{{"kind", "event"}, {"name", std::string(name)}, {"payload", std::string(payload_json)}}));
}

void PageBridge::on_new_document()
{
    ++shared_->document;
    if (page_gone_) {
        page_gone_(label_);
    }
}

void PageBridge::on_view_gone()
{
    if (shared_->view == nullptr) {
        return;
    }
    shared_->view = nullptr;
    ++shared_->document;
    if (page_gone_) {
        page_gone_(label_);
    }
}

void PageBridge::on_new_window_request(std::string_view url)
{
    // Pages never get windows or webviews of their own; what a front-end page wanted to open goes
    // to the user's browser instead.
    if (!on_new_window_ || !showing_frontend()) {
        log_page_line("new window refused", url);
        return;
    }
    std::string failure;
    try {
        if (auto opened = on_new_window_(std::string(url)); !opened) {
            failure = opened.error();
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        log_page_line("new window refused (" + failure + ")", url);
    }
}

}  // namespace varnel::win
