// SPDX-License-Identifier: MIT
#pragma once
// One tray icon as a StatusNotifierItem, with its menu exported over com.canonical.dbusmenu, on a
// D-Bus connection of its own: closing that connection is how hosts learn that the icon is gone.
// Everything on the bus is asynchronous (the UI thread never waits on the bus), and every GDBus
// callback is guarded: a call that fails inside is answered with a D-Bus error.
// pkg-config: gio-2.0, gtk+-3.0.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "native_ui/dbusmenu_layout.hpp"
#include "ports/native_ui.hpp"
#include "ports/ui_thread.hpp"

namespace varnel {

// The session bus the shell may use: DBUS_SESSION_BUS_ADDRESS, or the user's bus socket in the
// runtime folder; none when neither is there (GIO would otherwise start a bus of its own).
std::optional<std::string> session_bus_address();

class SniItem {
public:
    using OnFailed = std::function<void(const std::string& why)>;

    // Connects to `address` and registers with the watcher, in the background; `on_failed` runs
    // once, from `ui`, when the item cannot be put on the bus.
    SniItem(const std::string& address, const TrayView& view, TrayCallbacks callbacks, int serial, UiThread& ui,
            OnFailed on_failed);
    ~SniItem();
    SniItem(const SniItem&) = delete;
    SniItem& operator=(const SniItem&) = delete;

    void update(const TrayView& view);

private:
    struct Reply;

    static void on_connected(GObject* source, GAsyncResult* result, gpointer data);
    static void on_name(GObject* source, GAsyncResult* result, gpointer data);
    void connected(GDBusConnection* connection);
    void fail(const std::string& why);

    static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError** error, gpointer data);
    static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* property, GError** error, gpointer data);
    Reply item_call(const std::string& method, GVariant* parameters);
    GVariant* item_property(const std::string& name) const;
    Reply menu_call(const std::string& method, GVariant* parameters);

    GVariant* properties(int id, const std::vector<std::string>& names) const;
    GVariant* layout(int id, int depth, const std::vector<std::string>& names) const;
    void emit_item(const char* signal, GVariant* args);
    void write_icon_file();
    void remove_icon_file();
    void menu_clicked(int id);

    TrayView view_;
    DbusmenuLayout layout_;
    TrayCallbacks callbacks_;
    int serial_;
    UiThread& ui_;
    OnFailed on_failed_;
    std::shared_ptr<SniItem*> alive_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* connection_ = nullptr;  // set once connected
    std::string name_;
    guint item_object_ = 0;
    guint menu_object_ = 0;
    guint32 revision_ = 1;
    std::string icon_file_;
    std::string icon_name_;
    int icon_generation_ = 0;
};

}  // namespace varnel
