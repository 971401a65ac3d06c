// SPDX-License-Identifier: MIT
#include "native_ui/xembed_icon.hpp"

#include "glib/glib_owners.hpp"
#include "glib/glib_signal.hpp"
#include "native_ui/gtk_menus.hpp"
#include "native_ui/pixbuf_images.hpp"

namespace varnel {

// Shows one tray icon through GtkStatusIcon and turns its GTK signals into the caller's callbacks.
// The constructor connects the signal handlers and then hands the first view to the same update
// that later changes go through. That update stores the view, and the handlers read the stored
// copy when they fire, so a changed menu or click setting takes effect without reconnecting
// anything.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

XembedIcon::XembedIcon(const TrayView& view, TrayCallbacks callbacks, UiThread& ui)
    : icon_(gtk_status_icon_new()), callbacks_(std::move(callbacks)), ui_(ui)
{
    handlers_[0] = glib::connect<void(GtkStatusIcon*)>(icon_, "activate", "tray icon activated", [this](GtkStatusIcon*) {
        if (view_.menu_on_left_click && view_.menu) {
            popup_menu();
        }
        // A left click is reported even when it has just opened the menu.
        click(TrayButton::left);
    });
    handlers_[1] = glib::connect<void(GtkStatusIcon*, guint, guint)>(icon_, "popup-menu", "tray icon menu",
                                                      [this](GtkStatusIcon*, guint, guint) { popup_menu(); });
    handlers_[2] = glib::connect<gboolean(GtkStatusIcon*, GdkEventButton*)>(
        icon_, "button-press-event", "tray icon button", [this](GtkStatusIcon*, GdkEventButton* event) -> gboolean {
            // GDK reports a double click as two plain presses plus a GDK_2BUTTON_PRESS; the type
            // check keeps that extra event from counting as a third click.
            if (event->type == GDK_BUTTON_PRESS && event->button == 2) {
                click(TrayButton::middle);
                return TRUE;
            }
            // FALSE lets GTK carry on with the other buttons, which is where "activate" and
            // "popup-menu" come from.
            return FALSE;
        });
    update(view);
}

XembedIcon::~XembedIcon()
{
    gtk_status_icon_set_visible(icon_, FALSE);
    // The handlers hold this object: they go before it does.
    for (const gulong handler : handlers_) {
        g_signal_handler_disconnect(icon_, handler);
    }
    g_object_unref(icon_);
}

void XembedIcon::update(const TrayView& view)
{
    view_ = view;
    if (view_.icon) {
        // An XEmbed tray sizes its slot from the image: a tiny image would make a tiny target.
        const auto pixbuf = glib::adopt(pixbuf_fitting(*view_.icon, 48, true));
        gtk_status_icon_set_from_pixbuf(icon_, pixbuf.get());
    } else {
        gtk_status_icon_set_from_icon_name(icon_, "application-x-executable");
    }
    // A null text removes the tooltip.
    gtk_status_icon_set_tooltip_text(icon_, view_.tooltip.empty() ? nullptr : view_.tooltip.c_str());
    gtk_status_icon_set_title(icon_, view_.title.c_str());
    gtk_status_icon_set_name(icon_, view_.id.c_str());
    gtk_status_icon_set_visible(icon_, TRUE);
}

void XembedIcon::popup_menu()
{
    if (!view_.menu) {
        return;
    }
    GtkWidget* menu = build_gtk_menu(*view_.menu, callbacks_.on_menu_activate, nullptr, ui_);
    GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(root)));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    popup_menu_at(menu, root, x, y, ui_);
}

void XembedIcon::click(TrayButton button)
{
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The task holds its own copy of the callback and the pointer position read at the click, so
    // it needs nothing from this object when it runs later.
    ui_.post([on_click = callbacks_.on_click, button, x, y] {
        if (on_click) {
            on_click(button, x, y);
        }
    });
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace varnel
