// SPDX-License-Identifier: MIT
// Baseline for the shell's benchmarks: a bare three-window WebKitGTK program with nothing of
// ours in it, loading the same pages, plus a raw script-message handler "raw" that answers at
// once. Usage: bare_webkit ORIGIN
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

gboolean on_raw(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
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
    const char* pages[] = {"/app.html", "/app.html?view=feed", "/at.html"};
    WebKitWebView* first = nullptr;
    for (int i = 0; i < 3; ++i) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(on_raw), nullptr);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GObject* view = first != nullptr ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                                             content, "related-view", first, nullptr))
                                         : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                                                             "user-content-manager", content, nullptr));
        if (first == nullptr) {
            first = WEBKIT_WEB_VIEW(view);
        }
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (origin + pages[i]).c_str());
        gtk_widget_show_all(window);
        if (i > 0) {
            gtk_widget_hide(window);
        }
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    }
    gtk_main();
    return 0;
}
