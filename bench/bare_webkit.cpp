// SPDX-License-Identifier: MIT
// Baseline for the shell's benchmarks: a bare three-window WebKitGTK program with nothing of
// ours in it, loading the same pages, plus a raw script-message handler "raw" that answers at
// once. Usage: bare_webkit ORIGIN [--transparent] [--clear] [--no-compositing]
// To tell a WebKit fault from one of ours on transparent windows: --transparent makes every window
// transparent the way the shell makes its overlays (RGBA visual, app-paintable, transparent view
// background), --clear clears the window before the view draws, as the shell does, and
// --no-compositing turns acceleration off, as the shell does for its opaque main window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace {

gboolean on_raw(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

gboolean clear_window(GtkWidget*, cairo_t* cr, gpointer)
{
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc < 2) {
        g_printerr("usage: bare_webkit ORIGIN\n");
        return 2;
    }
    const std::string origin = argv[1];
    bool transparent = false;
    bool clear = false;
    bool composited = true;
    for (int i = 2; i < argc; ++i) {
        transparent = transparent || std::string_view(argv[i]) == "--transparent";
        clear = clear || std::string_view(argv[i]) == "--clear";
        composited = composited && std::string_view(argv[i]) != "--no-compositing";
    }
    WebKitSettings* settings = webkit_settings_new();
    if (!composited) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    const char* pages[] = {"/app.html", "/app.html?view=feed", "/at.html"};
    WebKitWebView* first = nullptr;
    for (int i = 0; i < 3; ++i) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(on_raw), nullptr);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GObject* view = first != nullptr
                            ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                                 "settings", settings, "related-view", first, nullptr))
                            : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                                 "settings", settings, nullptr));
        if (first == nullptr) {
            first = WEBKIT_WEB_VIEW(view);
        }
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        if (transparent) {
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
                gtk_widget_set_visual(window, rgba);
            }
            gtk_widget_set_app_paintable(window, TRUE);
            const GdkRGBA none{0, 0, 0, 0};
            webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &none);
        }
        if (clear) {
            g_signal_connect(window, "draw", G_CALLBACK(clear_window), nullptr);
        }
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (origin + pages[i]).c_str());
        gtk_widget_show_all(window);
        if (i > 0) {
            gtk_widget_hide(window);
        }
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    }
    gtk_main();
    g_object_unref(settings);
    return 0;
}
