// SPDX-License-Identifier: MIT
// The shell's windows on Windows: Win32 top-level windows, each filled by a WebView2 view that
// one environment (browser process) serves. The UI thread is the thread running the message loop.
//
// Trust: WebView2 has no isolated script world, so the boundary is the sender of each message:
// only the top-level document of exactly the front-end origin is heard (PageBridge), and events
// go only to a view that shows such a document.

#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "json.hpp"
#include "native_ui/wic_images.hpp"
#include "native_ui/win_menus.hpp"
#include "native_ui/win_tray_icons.hpp"
#include "page_api.hpp"
#include "relay_webview2.hpp"
#include "shell/win_fatal.hpp"
#include "shell_host.hpp"
#include "util/log.hpp"
#include "webview/page_bridge.hpp"
#include "webview/view_recovery.hpp"
#include "webview/webview2_loader.hpp"
#include "webview/webview2_view.hpp"
#include "webview/win_ui_queue.hpp"
#include "webview/win_window.hpp"

namespace varnel {

namespace {

using win::PageBridge;
using win::WebView2Environment;
using win::WebView2View;
using win::WinWindow;

std::string with_origin(std::string_view script, const std::string& origin_literal)
{
    std::string out(script);
    const std::string marker = "__VARNEL_ORIGIN__";
    for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) {
        out.replace(at, marker.size(), origin_literal);
        at += origin_literal.size();
    }
    return out;
}

struct Entry {
    std::unique_ptr<WinWindow> window;
    std::unique_ptr<WebView2View> view;
    std::unique_ptr<PageBridge> bridge;
    std::string home;  // the page the window loads first
};

class WinShellHost : public ShellHost {
public:
    explicit WinShellHost(const Origin& frontend) : frontend_(frontend)
    {
        // WebView2 wants a single-threaded apartment on the UI thread.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
            throw std::runtime_error("cannot start COM on the UI thread");
        }
        icon_ = win::load_window_icon();
        const std::string origin_literal = Json(frontend_.serialised()).dump();
        script_ = with_origin(kPageApi, origin_literal) + "\n" + with_origin(kRelayWebView2, origin_literal);
    }

    ~WinShellHost() override
    {
        page_gone_ = nullptr;
        entries_.clear();
        environment_.reset();
        if (icon_ != nullptr) {
            DestroyIcon(icon_);
        }
    }

    WinShellHost(const WinShellHost&) = delete;
    WinShellHost& operator=(const WinShellHost&) = delete;

    // UiThread
    void post(std::function<void()> fn) override { queue_.post(std::move(fn)); }

    // PageSink: any thread.
    void deliver(std::string_view name, std::string payload_json) override
    {
        queue_.post([this, name = std::string(name), payload = std::move(payload_json)] {
            for (const auto& entry : entries_) {
                entry->bridge->deliver(name, payload);
            }
        });
    }

    void deliver_to(std::string_view label, std::string_view name, std::string payload_json) override
    {
        queue_.post([this, label = std::string(label), name = std::string(name), payload = std::move(payload_json)] {
            for (const auto& entry : entries_) {
                if (entry->bridge->label() == label) {
                    entry->bridge->deliver(name, payload);
                }
            }
        });
    }

    ImageDecoder& image_decoder() override { return images_; }
    MenuPresenter& menu_presenter() override { return menus_; }
    TrayHost& tray_host() override { return trays_; }
    void set_page_gone_handler(std::function<void(std::string_view)> handler) override
    {
        page_gone_ = std::move(handler);
    }

    // WindowSystem: UI thread.
    Window* window(std::string_view label) override
    {
        for (const auto& entry : entries_) {
            if (entry->window->alive() && entry->window->label() == label) {
                return entry->window.get();
            }
        }
        return nullptr;
    }

    std::vector<Window*> windows() override
    {
        std::vector<Window*> out;
        for (const auto& entry : entries_) {
            if (entry->window->alive()) {
                out.push_back(entry->window.get());
            }
        }
        return out;
    }

    Result<CursorPosition> cursor_position() override
    {
        POINT point{};
        if (!GetCursorPos(&point)) {
            return make_error("cannot read the pointer's position");
        }
        return CursorPosition{static_cast<double>(point.x), static_cast<double>(point.y)};
    }

    void exit(int code) override { PostQuitMessage(code); }

    // ShellHost
    void set_new_window_handler(NewWindowHandler handler) override { on_new_window_ = std::move(handler); }

    void create_windows(MessageHandler on_message) override
    {
        on_message_ = std::move(on_message);
        for (const auto& definition : window_definitions()) {
            auto window = WinWindow::create(definition, icon_);
            if (!window) {
                throw std::runtime_error(window.error());
            }
            auto entry = std::make_unique<Entry>();
            Entry* raw = entry.get();
            entry->home = frontend_.serialised() + std::string(definition.page);
            entry->window = std::move(*window);
            if (definition.label == kMainLabel) {
                entry->window->mark_as_instance_main();
            }
            entry->view = std::make_unique<WebView2View>(
                script_, win::transparent_page(definition),
                win::ViewEvents{
                    .message =
                        [raw](win::MessageSender sender, const std::string& source, const std::string* text) {
                            raw->bridge->on_web_message(sender, source, text);
                        },
                    .new_document = [raw] { raw->bridge->on_new_document(); },
                    .new_window = [raw](const std::string& url) { raw->bridge->on_new_window_request(url); },
                    .process_failed = [this, raw](win::ProcessFailure kind) { recovery_.failed(raw->bridge->label(), kind); },
                    .key_down =
                        [this, raw](UINT message, WPARAM key, LPARAM flags) {
                            MSG typed{};
                            typed.hwnd = raw->window->hwnd();
                            typed.message = message;
                            typed.wParam = key;
                            typed.lParam = flags;
                            return menus_.translate_accelerator(typed.hwnd, typed);
                        },
                });
            entry->bridge = std::make_unique<PageBridge>(frontend_, std::string(definition.label), *entry->view, *this);
            // Calls and new-window opens run from the UI queue, after the WebView2 event that
            // brought them has returned: a command may start a nested message loop (open_url's
            // ShellExecute), which WebView2 does not allow inside its event handlers. The answer
            // still reaches only the document that asked (PageBridge keeps track of it).
            entry->bridge->set_message_handler(
                [this](std::string_view label, std::string_view message, std::function<void(Result<std::string>)> reply) {
                    queue_.post([this, label = std::string(label), message = std::string(message),
                                 reply = std::move(reply)]() mutable {
                        on_message_(label, message, std::move(reply));
                    });
                });
            entry->bridge->set_new_window_handler([this](const std::string& url) -> Result<void> {
                if (!on_new_window_) {
                    return make_error("no handler");
                }
                queue_.post([this, url] {
                    if (auto opened = on_new_window_(url); !opened) {
                        win::log_page_line("new window refused (" + opened.error() + ")", url);
                    }
                });
                return {};
            });
            entry->bridge->set_page_gone_handler([this](std::string_view label) {
                if (page_gone_) {
                    page_gone_(label);
                }
            });
            entry->window->set_content_hooks(win::ContentHooks{
                .resized = [raw](const RECT& client) { raw->view->resize(client); },
                .focused = [raw] { raw->view->focus(); },
                .visibility = [raw](bool visible) { raw->view->set_visible(visible); },
                .moved = [raw] { raw->view->parent_moved(); },
                .destroyed =
                    [raw] {
                        raw->view->detach();
                        raw->bridge->on_view_gone();
                    },
            });
            entries_.push_back(std::move(entry));
        }
        start_environment(Start::first);
    }

    int run(std::function<void()> on_ready) override
    {
        queue_.post(std::move(on_ready));
        return win::WinUiQueue::run_loop();
    }

private:
    // Views that cannot be made at start-up end the process; after a browser process died they
    // are reported, and the rest of the shell keeps running.
    enum class Start { unknown, first, recovery };

    void start_environment(Start start)
    {
        const auto folder = win::webview2_user_data_folder();
        if (!folder) {
            win::fatal_with_message_box(folder.error());
        }
        auto created = [this, start](Result<std::shared_ptr<WebView2Environment>> environment) {
            if (!environment && start == Start::first) {
                win::fatal_with_message_box(environment.error(), win::kWebView2RuntimeAdvice);
            }
            if (!environment) {
                // The runtime was there a moment ago: it is not missing, it failed to start again.
                // The box waits for the player outside this WebView2 handler.
                queue_.post([error = environment.error()] {
                    win::fatal_with_message_box("the WebView2 browser process ended and could not be started again ("
                                                    + error + ")",
                                                "Start Varnel again. If this keeps happening, repair the Microsoft "
                                                "Edge WebView2 Runtime (Settings, Apps, Installed apps).");
                });
                return;
            }
            environment_ = std::move(*environment);
            for (const auto& entry : entries_) {
                if (!entry->window->alive()) {
                    continue;
                }
                auto attached = [raw = entry.get(), start](Result<void> made) {
                    const std::string& label = raw->bridge->label();
                    if (made) {
                        raw->window->set_painted_by_content(true);
                        return;
                    }
                    const std::string text = "window " + label + ": " + made.error();
                    if (start == Start::first) {
                        win::fatal_with_message_box(text);
                    }
                    log_error(text);
                };
                entry->view->attach(*environment_, entry->window->hwnd(), entry->home, std::move(attached));
            }
        };
        // Posted: the recovery may let this environment go, which WebView2's own handler must not do.
        auto browser_exited = [this] { queue_.post([this] { recovery_.browser_exited(); }); };
        WebView2Environment::create(loader_, *folder, std::move(browser_exited), std::move(created));
    }

    void reload(const std::string& label)
    {
        for (const auto& entry : entries_) {
            if (entry->bridge->label() == label && entry->window->alive()) {
                entry->view->navigate(entry->home);
            }
        }
    }

    // The browser process died with every view; the environment is kept until its processes
    // have all gone (its BrowserProcessExited), then made again.
    void let_go_views()
    {
        for (const auto& entry : entries_) {
            // The old pages are gone with their process: what they asked is not answered to the
            // documents that replace them.
            entry->view->detach();
            entry->window->set_painted_by_content(false);
            entry->bridge->on_new_document();
        }
    }

    void restart_views()
    {
        environment_.reset();
        start_environment(Start::recovery);
    }

    Origin frontend_;
    win::WinUiQueue queue_;
    win::WebView2Loader loader_;
    HICON icon_ = nullptr;
    std::string script_;
    MessageHandler on_message_;
    NewWindowHandler on_new_window_;
    std::function<void(std::string_view)> page_gone_;
    std::shared_ptr<WebView2Environment> environment_;
    std::vector<std::unique_ptr<Entry>> entries_;
    win::ViewRecovery recovery_{
        *this,
        [this](win::ViewRecovery::Clock::duration delay, std::function<void()> fn) {
            queue_.post_after(std::chrono::duration_cast<std::chrono::milliseconds>(delay), std::move(fn));
        },
        win::ViewRecovery::Actions{
            .reload = [this](const std::string& label) { reload(label); },
            .let_go = [this] { let_go_views(); },
            .restart = [this] { restart_views(); },
        }};
    win::WicImageDecoder images_;
    win::WinMenuPresenter menus_{
        [this](std::string_view label) -> HWND {
            auto* found = static_cast<WinWindow*>(window(label));
            return found != nullptr ? found->hwnd() : nullptr;
        },
        [this](std::function<void()> fn) { queue_.post(std::move(fn)); }};
    win::WinTrayHost trays_{[this](std::function<void()> fn) { queue_.post(std::move(fn)); }};
};

}  // namespace

std::unique_ptr<ShellHost> make_shell_host(const Origin& frontend)
{
    return std::make_unique<WinShellHost>(frontend);
}

}  // namespace varnel
