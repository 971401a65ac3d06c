// SPDX-License-Identifier: MIT
#pragma once
// Every WebView2 call of the shell is behind these two classes (webview2_view.cpp): the
// environment (one browser process for the three views) and one view filling a window. Nothing
// else includes WebView2.h.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "util/result.hpp"
#include "webview/message_gate.hpp"
#include "webview/page_bridge.hpp"
#include "webview/view_recovery.hpp"
#include "webview/webview2_loader.hpp"

namespace varnel::win {

class WebView2Environment {
public:
    virtual ~WebView2Environment() = default;

    // Starts the browser process with its user data under `user_data_folder`; `done` runs on the
    // UI thread (from the message loop) with the environment or why there is none: most often,
    // no WebView2 Runtime is installed. `browser_exited` runs on the UI thread each time the
    // environment's browser processes have all ended, its user data folder let go (never on a
    // runtime too old to say so); not after the environment is gone.
    static void create(const WebView2Loader& loader, const std::wstring& user_data_folder,
                       std::function<void()> browser_exited,
                       std::function<void(Result<std::shared_ptr<WebView2Environment>>)> done);
};

// What a view reports, each on the UI thread. Every handler may be empty.
struct ViewEvents {
    // A web message from the top-level document `source`; `text` is null when it was not a string.
    std::function<void(MessageSender sender, const std::string& source, const std::string* text)> message;
    std::function<void()> new_document;                  // another document began to fill the view
    std::function<void(const std::string& url)> new_window;  // refused already; where it wanted to go
    // One of the view's processes failed (ProcessFailed).
    std::function<void(ProcessFailure kind)> process_failed;
    // A key typed while the page has the focus (WM_KEYDOWN or WM_SYSKEYDOWN, its key and lParam),
    // offered to the window before the page. True: the window used it (a menu accelerator), and
    // the page does not get it.
    std::function<bool(UINT message, WPARAM key, LPARAM flags)> key_down;
};

class WebView2View : public PageView {
public:
    // `script` runs at the start of every document; `transparent` clears the page's default
    // background so that the window shows through where the page draws nothing.
    WebView2View(std::string script, bool transparent, ViewEvents events);
    ~WebView2View() override;
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;

    // Makes the view inside `parent` and loads `url`. `done` gets the error when the view cannot
    // be made. A view attached before is let go first.
    void attach(WebView2Environment& environment, HWND parent, const std::string& url,
                std::function<void(Result<void>)> done);
    // Lets the view go (its window closes, or its browser process died).
    void detach();

    void resize(const RECT& client);
    // Whether the window shows the view: a view whose controller is not told so stays blank (the
    // runtime does not follow its parent window's visibility on its own).
    void set_visible(bool visible);
    void focus();
    // The window moved: the view's pop-ups follow.
    void parent_moved();
    void navigate(const std::string& url);

    std::string document_url() override;
    void post_json(const std::string& json) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// %LOCALAPPDATA%\com.varnel.shell\WebView2
Result<std::wstring> webview2_user_data_folder();

}  // namespace varnel::win
