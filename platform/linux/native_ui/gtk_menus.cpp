// SPDX-License-Identifier: MIT
#include "native_ui/gtk_menus.hpp"

#include <memory>
#include <utility>

#include "glib/glib_signal.hpp"
#include "native_ui/dbusmenu_layout.hpp"
#include "native_ui/pixbuf_images.hpp"
#include "webkit/web_window.hpp"

namespace varnel {

namespace {

// Builds GTK menus from MenuEntry trees and shows them as pop-ups or as a window's menu bar.
// build_gtk_menu and build_item call each other down through the submenus, and both kinds of menu
// share them. A click is posted to the UiThread, and the posted work calls the function from
// activator, which adds the window's label to the node. The presenter's window methods first look
// the window up through find_ and go no further if it is missing or no longer alive.
constexpr int kMenuIconSize = 16;

GtkWidget* label_with_icon(const MenuEntry& entry, GtkWidget* item)
{
    GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    // Ties the label to the item, so that it can show the accelerators added to that item.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    guint key = 0;
    GdkModifierType modifiers{};
    if (!entry.accelerator.empty() && gdk_accelerator(entry.accelerator, key, modifiers)) {
        // Shown also where no accelerator group makes it work (pop-up menus).
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
    }
    if (!entry.icon) {
        return label;
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GdkPixbuf* pixbuf = pixbuf_fitting(*entry.icon, kMenuIconSize);
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    // The image holds its own reference to the pixbuf, so the one held here is dropped.
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    // The label takes the spare width, which leaves the accelerator text at the far edge, as in
    // items without an icon.
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    return box;
}

GtkWidget* build_item(const MenuEntry& entry, const std::function<void(std::uint64_t)>& on_activate,
                      GtkAccelGroup* accel_group, UiThread& ui)
{
    if (entry.kind == MenuEntryKind::separator) {
        return gtk_separator_menu_item_new();
    }
    GtkWidget* item = entry.kind == MenuEntryKind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    gtk_widget_set_name(item, entry.text.c_str());
    gtk_container_add(GTK_CONTAINER(item), label_with_icon(entry, item));
    if (entry.kind == MenuEntryKind::check) {
        // Before the handler is connected: setting the state emits "activate".
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
    }
    gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
    // A submenu's own item returns before a handler is connected, so opening it reports no node;
    // only the items inside it do.
    if (entry.kind == MenuEntryKind::submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_gtk_menu(entry.children, on_activate, accel_group, ui));
        return item;
    }
    guint key = 0;
    GdkModifierType modifiers{};
    if (accel_group != nullptr && !entry.accelerator.empty() && gdk_accelerator(entry.accelerator, key, modifiers)) {
        // The shortcut emits the same "activate" signal as a click, so both reach the core by one
        // path. Pop-ups pass no group and only display the shortcut.
        gtk_widget_add_accelerator(item, "activate", accel_group, key, modifiers, GTK_ACCEL_VISIBLE);
    }
    // The core hears of it once GTK has finished with the click: it may then rebuild the very
    // menu that was clicked, which may be gone by the time the work runs (the work holds no widget).
    glib::connect<void(GtkMenuItem*)>(item, "activate", "menu item activated",
                                      [&ui, on_activate, node = entry.node](GtkMenuItem*) {
                                          ui.post([on_activate, node] {
                                              if (on_activate) {
                                                  on_activate(node);
                                              }
                                          });
                                      });
    return item;
}

}  // namespace

// Nothing here keeps a pointer into `entries`: GTK copies the texts and the handlers copy the
// node, so a temporary list will do. `ui` is captured by reference and must outlive the menu.
GtkWidget* build_gtk_menu(const std::vector<MenuEntry>& entries, std::function<void(std::uint64_t)> on_activate,
                          GtkAccelGroup* accel_group, UiThread& ui)
{
    GtkWidget* menu = gtk_menu_new();
    if (accel_group != nullptr) {
        gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
    }
    for (const auto& entry : entries) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(entry, on_activate, accel_group, ui));
    }
    // For a GtkMenu this shows the items but does not pop up the menu itself.
    gtk_widget_show_all(menu);
    return menu;
}

// Both outputs are written even when the result is false, so check the result before using them.
// "Ctrl+Shift+O" gives the control and shift masks with the key value for "o"; a key name GDK does
// not know gives false.
bool gdk_accelerator(const std::string& accelerator, guint& key, GdkModifierType& modifiers)
{
    const auto names = accelerator_names(accelerator);
    unsigned mods = 0;
    for (const auto& name : names.modifiers) {
        // accelerator_names yields only Control, Shift, Alt and Super, so the last branch stands
        // for Super.
        mods |= name == "Control" ? GDK_CONTROL_MASK
                : name == "Shift" ? GDK_SHIFT_MASK
                : name == "Alt"   ? GDK_MOD1_MASK
                                  : GDK_SUPER_MASK;
    }
    key = gdk_keyval_from_name(names.key.c_str());
    modifiers = static_cast<GdkModifierType>(mods);
    return key != GDK_KEY_VoidSymbol && key != 0;
}

// The label is copied because the view may not outlive this call, while the menu does.
// on_activate_ is read at the time of the click, so a handler set later still applies. The
// presenter must outlive the menus that hold this function.
std::function<void(std::uint64_t)> GtkMenuPresenter::activator(std::string_view window)
{
    return [this, label = std::string(window)](std::uint64_t node) {
        if (on_activate_) {
            on_activate_(node, label);
        }
    };
}

Result<void> GtkMenuPresenter::popup(std::string_view window, const std::vector<MenuEntry>& entries,
                                     std::optional<MenuPoint> at)
{
    WebWindow* target = find_(window);
    if (target == nullptr || !target->alive()) {
        return make_error("window not found");
    }
    GtkWidget* view = GTK_WIDGET(target->view());
    GdkWindow* surface = gtk_widget_get_window(view);
    // A widget has no GdkWindow until it is realized, and a pop-up needs a mapped one to be placed
    // against.
    if (surface == nullptr || !gtk_widget_get_mapped(view)) {
        return make_error("cannot show a menu over a hidden window");
    }
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
    double x = 0;
    double y = 0;
    if (at) {
        x = at->x;
        y = at->y;
    } else {
        // Without a given point the menu opens at the mouse pointer, measured from the view's own
        // surface, as `at` is.
        gdk_window_get_device_position_double(surface, pointer, &x, &y, nullptr);
    }
    GtkWidget* menu = build_gtk_menu(entries, activator(window), nullptr, ui_);
    gtk_menu_attach_to_widget(GTK_MENU(menu), view, nullptr);
    popup_menu_at(menu, surface, x, y, ui_);
    return {};
}

// Takes charge of the menu: it is destroyed after it closes, so each pop-up needs a freshly built
// one.
void popup_menu_at(GtkWidget* menu, GdkWindow* window, double x, double y, UiThread& ui)
{
    // Closed menus are destroyed once GTK is done with them: "deactivate" comes before the
    // chosen item's "activate", whose work is queued behind this.
    glib::connect<void(GtkWidget*)>(menu, "deactivate", "menu closed", [&ui](GtkWidget* closed) {
        ui.post([closed] { gtk_widget_destroy(closed); });
    });
    GdkDisplay* display = gdk_window_get_display(window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // GTK takes the device and time for its grab from a trigger event. The request need not come
    // from inside an input handler, so there may be no current event to use, and a right-button
    // press is made up instead.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    // gdk_event_free releases the event's window, so the event needs a reference of its own;
    // without it the caller's window would lose one.
    trigger->button.window = GDK_WINDOW(g_object_ref(window));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 3;
    trigger->button.x = x;
    trigger->button.y = y;
    gdk_event_set_device(trigger, pointer);
    // A rectangle of one pixel stands for the point, with fractions cut off: 10.7 becomes 10. The
    // two north-west gravities put the menu's top left corner on it.
    const GdkRectangle rect{static_cast<int>(x), static_cast<int>(y), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
}

Result<void> GtkMenuPresenter::set_window_menu(std::string_view window,
                                               const std::optional<std::vector<MenuEntry>>& entries)
{
    WebWindow* target = find_(window);
    if (target == nullptr || !target->alive()) {
        return make_error("window not found");
    }
    // Absent entries mean no bar at all, while an empty list still sets a bar with nothing on it.
    if (!entries) {
        target->set_menu_bar(nullptr, nullptr);
        return {};
    }
    GtkAccelGroup* accel_group = gtk_accel_group_new();
    GtkWidget* bar = gtk_menu_bar_new();
    auto on_activate = activator(window);
    for (const auto& entry : *entries) {
        GtkWidget* item = nullptr;
        if (entry.kind == MenuEntryKind::submenu) {
            item = gtk_menu_item_new_with_label(entry.text.c_str());
            gtk_widget_set_name(item, entry.text.c_str());
            gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item),
                                      build_gtk_menu(entry.children, on_activate, accel_group, ui_));
        } else {
            // Plain items straight on the bar act as buttons.
            GtkWidget* holder = build_gtk_menu({entry}, on_activate, accel_group, ui_);
            // build_gtk_menu only returns whole menus, so the item is built in a one-entry menu
            // and then taken out. The list belongs to the caller, but the widgets in it do not.
            GList* children = gtk_container_get_children(GTK_CONTAINER(holder));
            item = GTK_WIDGET(children->data);
            g_list_free(children);
            // Removing the item drops the holder's reference, which could be the last one, so
            // another is taken first.
            g_object_ref(item);
            gtk_container_remove(GTK_CONTAINER(holder), item);
            gtk_widget_destroy(holder);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
        // Only the plain item carries the extra reference from the move. A submenu item is new and
        // floating, and the bar takes that reference over.
        if (entry.kind != MenuEntryKind::submenu) {
            g_object_unref(item);
        }
    }
    target->set_menu_bar(bar, accel_group);
    // Gives up the reference from gtk_accel_group_new; menus built with the group hold their own.
    g_object_unref(accel_group);
    return {};
}

// A missing window or an unknown command is ignored, as there is no result to report it in. Names
// must match exactly, including case.
void GtkMenuPresenter::run_edit_command(std::string_view window, std::string_view command)
{
    WebWindow* target = find_(window);
    if (target == nullptr || !target->alive()) {
        return;
    }
    static const std::pair<std::string_view, const char*> commands[] = {
        {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
        {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
        {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
    };
    for (const auto& [name, webkit] : commands) {
        if (command == name) {
            webkit_web_view_execute_editing_command(target->view(), webkit);
        }
    }
}

}  // namespace varnel
