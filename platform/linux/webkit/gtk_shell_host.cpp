// SPDX-License-Identifier: MIT
// The shell's windows on GTK 3 + WebKitGTK 4.1 (pkg-config: gtk+-3.0, webkit2gtk-4.1).
//
// Trust: native code is reachable only from a script message handler registered in the isolated
// script world "varnel". Its relay script is injected into the top frame only and acts only where
// location.origin is the front-end's, so pages of other origins, iframes and pages that navigated
// away have no handle to native code at all. Each view has its own content manager, because the
// message signal does not say which view sent it.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "json.hpp"
#include "page_api.hpp"
#include "relay.hpp"
#include "local_index.hpp"
#include "native_ui/gtk_menus.hpp"
#include "native_ui/pixbuf_images.hpp"
#include "native_ui/linux_tray_host.hpp"
#include "shell_host.hpp"
#include "util/guard.hpp"
#include "webkit/ui_queue.hpp"
#include "webkit/web_policy.hpp"
#include "webkit/web_window.hpp"
#include "x11/x11_connection.hpp"

namespace varnel {

namespace {

constexpr const char* kWorld = "varnel";
constexpr const char* kHandler = "varnel";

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

// A 32x32 RGBA window icon drawn at start-up: a rounded red square with a white V.
GdkPixbuf* make_icon()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(surface);
    cairo_new_sub_path(cr);
    const double r = 6;
    cairo_arc(cr, 32 - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, 32 - r, 32 - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, 32 - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0.72, 0.11, 0.11, 1);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 8, 8);
    cairo_line_to(cr, 16, 25);
    cairo_line_to(cr, 24, 8);
    cairo_stroke(cr);
    cairo_destroy(cr);
    GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, 32, 32);
    cairo_surface_destroy(surface);
    return icon;
}

// Serves the bundled local pages under varnel://localhost/.
void serve_local_page(WebKitURISchemeRequest* request)
{
    const char* requested = webkit_uri_scheme_request_get_path(request);
    const std::string path = requested != nullptr ? requested : "";
    if (path != "/index.html" && path != "/") {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(kLocalIndex.data(), static_cast<gssize>(kLocalIndex.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kLocalIndex.size()), "text/html");
    g_object_unref(stream);
}

void serve_local(WebKitURISchemeRequest* request, gpointer)
{
    (void)guarded("local page", [request] { serve_local_page(request); });
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope)
{
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// The one answer a page's call is owed. Its promise settles exactly once: with the answer, or,
// when the answer is never given (the handler threw, or dropped it), with an error as the last
// reference goes. WebKit objects are touched on the UI thread only.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context)))
    {
    }
    ~PendingReply()
    {
        if (!answered_) {
            reply_with(reply_, context_, R"({"ok":false,"error":"internal error: no answer"})");
        }
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const std::string& envelope)
    {
        if (!answered_) {
            answered_ = true;
            reply_with(reply_, context_, envelope);
        }
    }

    // Deleter for a shared_ptr: whichever thread lets go last, the page is answered from the UI thread.
    static void release(PendingReply* pending, UiThread& ui)
    {
        if (g_main_context_is_owner(g_main_context_default())) {
            delete pending;
            return;
        }
        ui.post([pending] { delete pending; });
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

class GtkShellHost : public ShellHost {
public:
    explicit GtkShellHost(const Origin& frontend) : frontend_(frontend)
    {
        if (!gtk_init_check(nullptr, nullptr)) {
            throw std::runtime_error("cannot open the display (is DISPLAY set?)");
        }
        icon_ = make_icon();
        const std::string origin_literal = Json(frontend_.serialised()).dump();
        page_api_ = with_origin(kPageApi, origin_literal);
        relay_ = with_origin(kRelay, origin_literal);

        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, "varnel", &serve_local, nullptr, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "varnel");
        refuse_downloads(context);

        settings_ = webkit_settings_new();
        webkit_settings_set_enable_javascript(settings_, TRUE);
        // Without compositing, three views share far less memory; the pages are plain documents.
        webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // Except on transparent windows: without compositing, WebKit blends each repainted area
        // over its previous pixels, so whatever a page removes or moves stays on screen where the
        // page is transparent. Composited, each frame replaces the last.
        transparent_settings_ = webkit_settings_new();
        webkit_settings_set_enable_javascript(transparent_settings_, TRUE);
        webkit_settings_set_hardware_acceleration_policy(transparent_settings_,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }

    ~GtkShellHost() override
    {
        page_gone_ = nullptr;
        windows_.clear();
        g_clear_object(&settings_);
        g_clear_object(&transparent_settings_);
        g_clear_object(&icon_);
    }

    GtkShellHost(const GtkShellHost&) = delete;
    GtkShellHost& operator=(const GtkShellHost&) = delete;

    // UiThread
    void post(std::function<void()> fn) override { queue_.post(std::move(fn)); }

    // PageSink: any thread.
    void deliver(std::string_view name, std::string payload_json) override
    {
        std::string script = "window.__varnelDeliver && window.__varnelDeliver(" + to_page_text(Json(std::string(name))) +
                             "," + to_page_text(Json(std::move(payload_json))) + ");";
        queue_.post([this, script = std::move(script)] {
            for (const auto& window : windows_) {
                if (window->alive()) {
                    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), static_cast<gssize>(script.size()),
                                                        kWorld, nullptr, nullptr, nullptr, nullptr);
                }
            }
        });
    }

    void deliver_to(std::string_view label, std::string_view name, std::string payload_json) override
    {
        std::string script = "window.__varnelDeliver && window.__varnelDeliver(" + Json(std::string(name)).dump() + "," +
                             Json(std::move(payload_json)).dump() + ");";
        queue_.post([this, label = std::string(label), script = std::move(script)] {
            for (const auto& window : windows_) {
                if (window->alive() && window->label() == label) {
                    webkit_web_view_evaluate_javascript(window->view(), script.c_str(), static_cast<gssize>(script.size()),
                                                        kWorld, nullptr, nullptr, nullptr, nullptr);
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
        for (const auto& window : windows_) {
            if (window->alive() && window->label() == label) {
                return window.get();
            }
        }
        return nullptr;
    }

    std::vector<Window*> windows() override
    {
        std::vector<Window*> out;
        for (const auto& window : windows_) {
            if (window->alive()) {
                out.push_back(window.get());
            }
        }
        return out;
    }

    Result<CursorPosition> cursor_position() override
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) {
            return make_error("no pointer device");
        }
        double x = 0;
        double y = 0;
        gdk_device_get_position_double(pointer, nullptr, &x, &y);
        const double scale = gdk_monitor_get_scale_factor(gdk_display_get_primary_monitor(display) != nullptr
                                                              ? gdk_display_get_primary_monitor(display)
                                                              : gdk_display_get_monitor(display, 0));
        return CursorPosition{x * scale, y * scale};
    }

    void exit(int code) override
    {
        exit_code_ = code;
        gtk_main_quit();
    }

    // ShellHost
    void set_new_window_handler(NewWindowHandler handler) override { on_new_window_ = std::move(handler); }

    void create_windows(MessageHandler on_message) override
    {
        on_message_ = std::move(on_message);
        WebKitWebView* first = nullptr;
        for (const auto& definition : window_definitions()) {
            WebKitUserContentManager* content = webkit_user_content_manager_new();
            add_scripts(content);
            auto window = std::make_unique<WebWindow>(
                definition, content, definition.transparent ? transparent_settings_ : settings_, first, icon_);
            g_object_unref(content);  // the view holds it
            if (first == nullptr) {
                first = window->view();
            }
            g_signal_connect(window->view(), "decide-policy", G_CALLBACK(&GtkShellHost::on_decide_policy), this);
            g_signal_connect(window->view(), "create", G_CALLBACK(&GtkShellHost::on_create), this);
            crash_recovery_.watch(window->view());
            g_signal_connect(window->view(), "load-changed", G_CALLBACK(&GtkShellHost::on_load_changed), this);
            g_signal_connect(window->view(), "destroy", G_CALLBACK(&GtkShellHost::on_view_destroyed), this);
            std::string url = frontend_.serialised() + std::string(definition.page);
            webkit_web_view_load_uri(window->view(), url.c_str());
            windows_.push_back(std::move(window));
            home_urls_.push_back(std::move(url));
        }
    }

    int run(std::function<void()> on_ready) override
    {
        queue_.post(std::move(on_ready));
        gtk_main();
        return exit_code_;
    }

private:
    void add_scripts(WebKitUserContentManager* content)
    {
        WebKitUserScript* api = webkit_user_script_new(page_api_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, api);
        webkit_user_script_unref(api);
        WebKitUserScript* relay = webkit_user_script_new_for_world(relay_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                                                   nullptr, nullptr);
        webkit_user_content_manager_add_script(content, relay);
        webkit_user_script_unref(relay);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
        g_signal_connect(content, "script-message-with-reply-received::varnel", G_CALLBACK(&GtkShellHost::on_message),
                         this);
    }

    WebWindow* window_of(WebKitUserContentManager* content)
    {
        for (const auto& window : windows_) {
            if (window->alive() && window->content() == content) {
                return window.get();
            }
        }
        return nullptr;
    }

    static gboolean on_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self)
    {
        // A WebKit signal: nothing may throw out of it, and the page's call is answered whatever
        // happens (PendingReply answers with an error if the handler never does).
        (void)guarded("page message", [&] {
            static_cast<GtkShellHost*>(self)->handle_message(content, value, reply);
        });
        return TRUE;
    }

    void handle_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply)
    {
        JSCContext* context = jsc_value_get_context(value);
        std::shared_ptr<PendingReply> pending(new PendingReply(reply, context),
                                              [this](PendingReply* p) { PendingReply::release(p, queue_); });
        WebWindow* window = window_of(content);
        // The relay only runs on trusted pages; checking the view's address again costs nothing.
        const char* uri = window != nullptr ? webkit_web_view_get_uri(window->view()) : nullptr;
        if (window == nullptr || uri == nullptr || !is_trusted_page(frontend_, uri) || !jsc_value_is_string(value)) {
            pending->answer(R"({"ok":false,"error":"not allowed"})");
            return;
        }
        char* text = jsc_value_to_string(value);
        std::string message = text != nullptr ? text : "";
        g_free(text);
        on_message_(window->label(), message, [pending](Result<std::string> result) {
            pending->answer(result ? R"({"ok":true,"value":)" + *result + "}"
                                   : to_page_text(Json{{"ok", false}, {"error", result.error()}}));
        });
    }

    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self)
    {
        auto* host = static_cast<GtkShellHost*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // Pages never get windows or webviews of their own; what a trusted page wanted to open
            // goes to the user's browser instead.
            webkit_policy_decision_ignore(decision);
            host->new_window_requested(view, new_window_address(decision));
            return TRUE;
        }
        if (std::string address; type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && is_download_response(decision, &address)) {
            webkit_policy_decision_ignore(decision);
            log_line("download refused: " + printable(address));
            return TRUE;
        }
        return FALSE;
    }

    void new_window_requested(WebKitWebView* view, const std::string& address)
    {
        const char* page = webkit_web_view_get_uri(view);
        if (!on_new_window_ || page == nullptr || !is_trusted_page(frontend_, page)) {
            log_line("new window refused: " + printable(address));
            return;
        }
        std::string failure;
        try {
            if (auto opened = on_new_window_(address); !opened) {
                failure = opened.error();
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            log_line("new window refused: " + printable(address) + " (" + failure + ")");
        }
    }

    void reload_all()
    {
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            if (windows_[i]->alive()) {
                webkit_web_view_load_uri(windows_[i]->view(), home_urls_[i].c_str());
            }
        }
    }

    // window.open() asks for a view without a new-window policy decision first.
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self)
    {
        WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
        const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        static_cast<GtkShellHost*>(self)->new_window_requested(view, address != nullptr ? address : "");
        return nullptr;
    }

    void page_gone_in(WebKitWebView* view)
    {
        for (const auto& window : windows_) {
            if (window->view() == view && page_gone_) {
                page_gone_(window->label());
            }
        }
    }

    // A committed load means another document now fills the view: what the old page made goes.
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self)
    {
        if (event == WEBKIT_LOAD_COMMITTED) {
            static_cast<GtkShellHost*>(self)->page_gone_in(view);
        }
    }

    static void on_view_destroyed(GtkWidget* view, gpointer self)
    {
        static_cast<GtkShellHost*>(self)->page_gone_in(WEBKIT_WEB_VIEW(view));
    }

    WebWindow* find_window(std::string_view label)
    {
        for (const auto& window : windows_) {
            if (window->alive() && window->label() == label) {
                return window.get();
            }
        }
        return nullptr;
    }

    Origin frontend_;
    UiQueue queue_;
    WebKitSettings* settings_ = nullptr;
    WebKitSettings* transparent_settings_ = nullptr;  // the same, composited
    GdkPixbuf* icon_ = nullptr;
    std::string page_api_;
    std::string relay_;
    MessageHandler on_message_;
    NewWindowHandler on_new_window_;
    PageCrashRecovery crash_recovery_{[this] { reload_all(); }};
    std::vector<std::unique_ptr<WebWindow>> windows_;
    std::vector<std::string> home_urls_;  // the page each window loads first, by index
    int exit_code_ = 0;
    std::function<void(std::string_view)> page_gone_;
    PixbufImageDecoder images_;
    GtkMenuPresenter menus_{[this](std::string_view label) { return find_window(label); }, queue_};
    LinuxTrayHost trays_{queue_};
};

}  // namespace

std::unique_ptr<ShellHost> make_shell_host(const Origin& frontend)
{
    auto host = std::make_unique<GtkShellHost>(frontend);
    // Now that GDK has put its X error handler in place, ours goes in front of it, on the UI
    // thread and before any connection of our own is opened.
    x11::Connection::install_error_handler();
    return host;
}

}  // namespace varnel
