// SPDX-License-Identifier: MIT
#pragma once
// The bridge between one window's page and the shell, as far as it does not depend on WebView2:
// which messages are heard, how calls and their answers travel, which document may hear events,
// and when the page counts as gone. WebView2View feeds it the view's events; tests feed it a fake.
//
// On the wire (the relay script, relay_webview2.js): a call arrives as the string
// "<id>:<call JSON>"; an answer goes back as {"kind":"reply","id":<id>,"reply":"<envelope>"} and
// an event as {"kind":"event","name":"<name>","payload":"<payload JSON>"}.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "ports/ui_thread.hpp"
#include "shell_host.hpp"
#include "webview/message_gate.hpp"

namespace varnel::win {

// One webview as the bridge sees it. UI thread only.
class PageView {
public:
    virtual ~PageView() = default;
    // The current top-level document's URL; empty when there is none yet.
    virtual std::string document_url() = 0;
    // Posts JSON to the page (chrome.webview's "message" event).
    virtual void post_json(const std::string& json) = 0;
};

class PageBridge {
public:
    using PageGone = std::function<void(std::string_view window)>;

    // `ui` must outlive every answer the handler still owes; answers for a page that has gone
    // are dropped.
    PageBridge(Origin frontend, std::string label, PageView& view, UiThread& ui);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    void set_message_handler(ShellHost::MessageHandler handler) { on_message_ = std::move(handler); }
    void set_page_gone_handler(PageGone handler) { page_gone_ = std::move(handler); }
    void set_new_window_handler(ShellHost::NewWindowHandler handler) { on_new_window_ = std::move(handler); }

    // A web message from `sender`, whose document is `source`; `text` is the message when it was
    // a string (nothing else is a call). Messages from anywhere but the top-level front-end
    // document are dropped and logged.
    void on_web_message(MessageSender sender, std::string_view source, const std::string* text);
    // An event for the page; posted only while the view shows a front-end document.
    void deliver(std::string_view name, std::string_view payload_json);
    // Another document now fills the view (a navigation committed, a reload): the old page's
    // answers are dropped and its resources go.
    void on_new_document();
    // The view or its window is gone for good.
    void on_view_gone();
    // The page asked for a window of its own; only a front-end document is heard, and what it
    // wanted goes to the new-window handler.
    void on_new_window_request(std::string_view url);

    const std::string& label() const { return label_; }

private:
    struct Shared;
    bool showing_frontend();

    Origin frontend_;
    std::string label_;
    PageView* view_;
    UiThread& ui_;
    std::shared_ptr<Shared> shared_;
    ShellHost::MessageHandler on_message_;
    ShellHost::NewWindowHandler on_new_window_;
    PageGone page_gone_;
};

// "<id>:<call>" split; nullopt unless the id is 1 to 15 decimal digits.
struct RelayCall {
    std::uint64_t id = 0;
    std::string_view call;
};
std::optional<RelayCall> parse_relay_call(std::string_view text);

// One line on stderr, with text that came from a page cut short and its control characters
// replaced, so it cannot forge further lines.
void log_page_line(std::string_view what, std::string_view page_text);

}  // namespace varnel::win
