// SPDX-License-Identifier: MIT
#pragma once
// Menus on GTK 3: pop-up menus over a window, menu bars in windows, and the GtkMenu a tray icon
// shows when the tray is the old XEmbed kind.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "ports/native_ui.hpp"
#include "ports/ui_thread.hpp"

namespace varnel {

class WebWindow;

// Builds a GtkMenu (floating reference sunk by the caller's container or popup) whose items call
// `on_activate(node)` through `ui`, after GTK has finished with the click: the core may then
// rebuild the very menu that was clicked.
GtkWidget* build_gtk_menu(const std::vector<MenuEntry>& entries, std::function<void(std::uint64_t)> on_activate,
                          GtkAccelGroup* accel_group, UiThread& ui);

// Pops `menu` up at (x, y) of `window` (the root window for screen coordinates), and destroys it
// through `ui` once it has closed. Pages and D-Bus hosts ask outside any input event, so one is
// made up.
void popup_menu_at(GtkWidget* menu, GdkWindow* window, double x, double y, UiThread& ui);

// "Ctrl+Shift+O" (the core's form) to a GDK key and modifiers; false when it has no GDK key.
bool gdk_accelerator(const std::string& accelerator, guint& key, GdkModifierType& modifiers);

class GtkMenuPresenter : public MenuPresenter {
public:
    using FindWindow = std::function<WebWindow*(std::string_view label)>;

    GtkMenuPresenter(FindWindow find, UiThread& ui) : find_(std::move(find)), ui_(ui) {}

    void set_on_activate(OnActivate on_activate) override { on_activate_ = std::move(on_activate); }
    Result<void> popup(std::string_view window, const std::vector<MenuEntry>& entries,
                       std::optional<MenuPoint> at) override;
    Result<void> set_window_menu(std::string_view window, const std::optional<std::vector<MenuEntry>>& entries) override;
    void run_edit_command(std::string_view window, std::string_view command) override;

private:
    std::function<void(std::uint64_t)> activator(std::string_view window);

    FindWindow find_;
    UiThread& ui_;
    OnActivate on_activate_;
};

}  // namespace varnel
