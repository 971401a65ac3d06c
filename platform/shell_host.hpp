// SPDX-License-Identifier: MIT
#pragma once
// The windows, webviews and UI loop of the shell, implemented once per OS.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ports/native_ui.hpp"
#include "ports/page_sink.hpp"
#include "ports/ui_thread.hpp"
#include "ports/url_opener.hpp"
#include "ports/window_system.hpp"
#include "shell/app_config.hpp"
#include "util/result.hpp"

namespace varnel {

class ShellHost : public UiThread, public WindowSystem, public PageSink {
public:
    // A message from a trusted page: the window's label, the JSON text, and the reply callback,
    // which must be called exactly once on the UI thread.
    using MessageHandler =
        std::function<void(std::string_view window, std::string_view message, std::function<void(Result<std::string>)> reply)>;

    // A trusted page asked for a window of its own (window.open, a link with target="_blank");
    // no window is made, and `url` is the address it wanted. Called on the UI thread; an error is
    // logged with the address.
    using NewWindowHandler = std::function<Result<void>(const std::string& url)>;

    // Set before create_windows(); without a handler such requests are dropped.
    virtual void set_new_window_handler(NewWindowHandler handler) = 0;
    // Creates every window of window_definitions(), hidden, with its page loading.
    virtual void create_windows(MessageHandler on_message) = 0;
    // Runs the UI loop; `on_ready` runs once on the UI thread when the loop is ready.
    // Returns the exit code passed to exit().
    virtual int run(std::function<void()> on_ready) = 0;

    // Images, menus and tray icons for the pages. UI thread.
    virtual ImageDecoder& image_decoder() = 0;
    virtual MenuPresenter& menu_presenter() = 0;
    virtual TrayHost& tray_host() = 0;
    // An event for the page in one window only. Any thread.
    virtual void deliver_to(std::string_view window, std::string_view name, std::string payload_json) = 0;
    // Called on the UI thread when the page in a window goes away: another document replaces it
    // (reload, navigation) or the window is destroyed.
    virtual void set_page_gone_handler(std::function<void(std::string_view window)> handler) = 0;
};

// Throws std::runtime_error when there is no display or the toolkit cannot start.
std::unique_ptr<ShellHost> make_shell_host(const Origin& frontend);
std::unique_ptr<UrlOpener> make_url_opener();

}  // namespace varnel
