// SPDX-License-Identifier: MIT
#include "webkit/web_window.hpp"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "util/guard.hpp"

namespace varnel {

namespace {

// The shared answer of the window's methods once `alive()` is false, so a call on a destroyed
// window comes back as an error and never reaches GTK with a null widget.
Error gone()
{
    return make_error("window has been destroyed");
}

// Has to run before the window is first realised, because a visual set later does not change a GDK
// window that already exists.
void make_transparent(GtkWidget* window, WebKitWebView* view)
{
    GdkScreen* screen = gtk_widget_get_screen(window);
    // Null when the screen has no visual with an alpha channel; the window then keeps its default
    // visual.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(window, rgba);
    }
    // Stops GTK from painting the theme's background behind the view, which would cover what
    // should show through.
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
}

// A reparenting window manager puts our toplevel inside a frame window of the same size, and
// not every manager copies the client's input shape to its frame: without this the frame would
// catch the clicks that should fall through. X lets any client shape any window.
void shape_frame_input(GtkWidget* window, bool ignore)
{
    // There is no GDK window until the toplevel is realised, and other GDK backends have no X
    // frame to shape. Returning early loses nothing for a window not yet shown: `on_map` calls
    // this again.
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) {
        return;
    }
    GdkDisplay* display = gdk_window_get_display(gdk);
    ::Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // The window manager may destroy the frame between the query and the shape request. Without
    // the trap, the resulting X error would end the process through GDK's handler.
    gdk_x11_display_error_trap_push(display);
    if (XQueryTree(xdisplay, GDK_WINDOW_XID(gdk), &root, &parent, &children, &count) != 0) {
        if (children != nullptr) {
            XFree(children);
        }
        // A parent equal to the root means the toplevel has no frame, and the root's own input
        // shape must be left alone.
        if (parent != 0 && parent != root) {
            if (ignore) {
                // Setting a shape of zero rectangles leaves an empty input region, so no click
                // lands on the frame.
                XShapeCombineRectangles(xdisplay, parent, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            } else {
                // A mask of None removes the shape altogether, which gives the frame back its full
                // default input area.
                XShapeCombineMask(xdisplay, parent, ShapeInput, 0, 0, None, ShapeSet);
            }
        }
    }
    // Wait until the server has both shapes, so that the caller (and the page it answers) can
    // count on where the next click goes; otherwise the frame's shape could sit in Xlib's buffer.
    XSync(xdisplay, False);
    gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

WebWindow::WebWindow(const WindowDefinition& definition, WebKitUserContentManager* content, WebKitSettings* settings,
                     WebKitWebView* related, GdkPixbuf* icon)
    : label_(definition.label), content_(content)
{
    // GTK holds the reference to a toplevel, so this pointer is borrowed and the window ends
    // through `gtk_widget_destroy`, not an unref.
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const std::string title(definition.title);
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    gtk_window_set_role(GTK_WINDOW(window_), label_.c_str());
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    gtk_window_set_decorated(GTK_WINDOW(window_), definition.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window_), definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), definition.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), definition.focus_on_create);
    gtk_window_set_resizable(GTK_WINDOW(window_), definition.resizable);

    // Views made with related-view share one web process: about 70 MB less than one each.
    GObject* object = related != nullptr
                          ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                               "settings", settings, "related-view", related, nullptr))
                          : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                                               "settings", settings, nullptr));
    // The content manager and the related view can be given to WebKit only at construction, which
    // is why the view is made with `g_object_new` and its properties.
    view_ = WEBKIT_WEB_VIEW(object);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // `show()` shows just the toplevel and not its children, so the view has to be marked visible
    // here.
    gtk_widget_show(GTK_WIDGET(view_));

    const auto [width, height] = definition.inner_size;
    if (definition.resizable) {
        gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    } else {
        // A window that cannot be resized ignores its default size; a size request holds.
        gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    }
    if (definition.min_size) {
        GdkGeometry hints{};
        hints.min_width = definition.min_size->width;
        hints.min_height = definition.min_size->height;
        // The mask makes GTK read only the minimum fields; the zeros left in the rest of the
        // struct have no effect.
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    // Centring wins: a definition that sets both has its position ignored.
    if (definition.centered) {
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    } else if (definition.position) {
        gtk_window_move(GTK_WINDOW(window_), definition.position->x, definition.position->y);
    }
    if (definition.transparent) {
        make_transparent(window_, view_);
    }

    // The callbacks receive a raw `this`, so the object must stay at one address and must
    // disconnect them before it goes, as the destructor does.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&WebWindow::on_destroy), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&WebWindow::on_window_state), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(&WebWindow::on_map), this);
}

// `window_` is already null when GTK destroyed the window first. Otherwise the handlers are
// disconnected before the destroy, so that `on_destroy` does not run on an object being torn down.
WebWindow::~WebWindow()
{
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
}

// Without a close handler, FALSE lets GTK destroy the window, which leads to `on_destroy`. With
// one, the result is TRUE whatever it decides, so GTK never destroys the window by this path and
// `alive()` stays true even after a close that went ahead.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* window = static_cast<WebWindow*>(self);
    if (!window->close_handler_) {
        return FALSE;
    }
    // A window that goes ahead with its close is only hidden: the process is about to end, and
    // keeping the object alive keeps every lookup by label valid until then. The handler is our
    // own code, called from a GTK signal: an exception stops here and the window stays.
    const CloseDecision decision =
        guarded("close of " + window->label_, CloseDecision::cancel, [window] { return window->close_handler_(); });
    if (decision == CloseDecision::proceed) {
        gtk_widget_hide(window->window_);
    }
    return TRUE;
}

// The view is a child and goes with its toplevel, so both pointers are cleared together. From here
// on `alive()` is false and `view()` returns null.
void WebWindow::on_destroy(GtkWidget*, gpointer self)
{
    auto* window = static_cast<WebWindow*>(self);
    window->window_ = nullptr;
    window->view_ = nullptr;
}

gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, gpointer self)
{
    // The window manager makes a new frame each time the window is mapped.
    auto* window = static_cast<WebWindow*>(self);
    // Just the ignoring state needs repeating, since a new frame accepts input by default. FALSE
    // below lets other handlers see the event too.
    if (window->ignores_cursor_) {
        shape_frame_input(window->window_, true);
    }
    return FALSE;
}

// Keeps the latest state bits for `is_minimized()`. They change when GDK reports the new state, so
// a query straight after `minimize()` can still see the old one.
gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    static_cast<WebWindow*>(self)->state_ = event->new_window_state;
    return FALSE;
}

Result<void> WebWindow::show()
{
    if (!alive()) {
        return gone();
    }
    gtk_widget_show(window_);
    return {};
}

Result<void> WebWindow::hide()
{
    if (!alive()) {
        return gone();
    }
    gtk_widget_hide(window_);
    return {};
}

Result<void> WebWindow::set_focus()
{
    if (!alive()) {
        return gone();
    }
    // Presenting also shows a hidden window and restores a minimised one. The grab that follows
    // sends the keys to the page rather than to another widget such as the menu bar.
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
}

// Takes the same path as the user's close button: GTK delivers a delete-event and `on_delete` asks
// the close handler. Success therefore means that the close was requested, not that the window is
// gone.
Result<void> WebWindow::close()
{
    if (!alive()) {
        return gone();
    }
    gtk_window_close(GTK_WINDOW(window_));
    return {};
}

Result<void> WebWindow::minimize()
{
    if (!alive()) {
        return gone();
    }
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
}

Result<void> WebWindow::toggle_maximize()
{
    if (!alive()) {
        return gone();
    }
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
        gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
        gtk_window_maximize(GTK_WINDOW(window_));
    }
    return {};
}

// The request comes without a GDK event to take a position from, so the pointer's root coordinates
// are queried now. Button 1, the left one, is the button whose release ends the move.
Result<void> WebWindow::start_dragging()
{
    if (!alive()) {
        return gone();
    }
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<void> WebWindow::set_ignore_cursor_events(bool ignore)
{
    if (!alive()) {
        return gone();
    }
    // Stored before any shaping, because `on_map` reads it to shape the frames of later mappings.
    ignores_cursor_ = ignore;
    if (ignore) {
        // An empty region accepts no input at all, while the null region in the other branch
        // removes the shape and restores normal input. The two must not be confused.
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(window_, empty);
        cairo_region_destroy(empty);
    } else {
        gtk_widget_input_shape_combine_region(window_, nullptr);
    }
    shape_frame_input(window_, ignore);
    return {};
}

Result<bool> WebWindow::is_visible()
{
    if (!alive()) {
        return gone();
    }
    // This is GTK's show flag, which minimising does not clear: a minimised window still counts as
    // visible.
    return static_cast<bool>(gtk_widget_get_visible(window_));
}

Result<bool> WebWindow::is_focused()
{
    if (!alive()) {
        return gone();
    }
    return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window_)));
}

Result<bool> WebWindow::is_maximized()
{
    if (!alive()) {
        return gone();
    }
    return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window_)));
}

Result<bool> WebWindow::is_minimized()
{
    if (!alive()) {
        return gone();
    }
    return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<double> WebWindow::scale_factor()
{
    if (!alive()) {
        return gone();
    }
    // GTK 3 scales by whole numbers only, so the result is 1.0, 2.0 and so on, never 1.5.
    return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

namespace {

// GDK reports logical pixels and the callers return physical ones: 100 at scale 2 becomes 200. The
// sign is kept, so a window partly off the left edge at -50 gives -100.
std::int32_t physical(int logical, int scale)
{
    return static_cast<std::int32_t>(logical) * scale;
}

}  // namespace

// The corner of the window manager's frame, title bar included. It needs a GDK window, so a window
// that has never been shown or realised yields an error.
Result<PhysicalPosition> WebWindow::outer_position()
{
    if (!alive()) {
        return gone();
    }
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr) {
        return make_error("window is not realised");
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalPosition{physical(frame.x, scale), physical(frame.y, scale)};
}

Result<PhysicalPosition> WebWindow::inner_position()
{
    if (!alive()) {
        return gone();
    }
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr) {
        return make_error("window is not realised");
    }
    int x = 0;
    int y = 0;
    // The origin is that of the client area, inside the frame. A menu bar lies within this area,
    // so the page itself starts lower when there is one.
    gdk_window_get_origin(gdk, &x, &y);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalPosition{physical(x, scale), physical(y, scale)};
}

Result<PhysicalSize> WebWindow::outer_size()
{
    if (!alive()) {
        return gone();
    }
    GdkWindow* gdk = gtk_widget_get_window(window_);
    const int scale = gtk_widget_get_scale_factor(window_);
    // Before realisation there is no frame to measure, so the outer size equals the inner size
    // instead of being an error as it is for the positions.
    if (gdk == nullptr) {
        return inner_size();
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale), static_cast<std::uint32_t>(frame.height * scale)};
}

Result<PhysicalSize> WebWindow::inner_size()
{
    if (!alive()) {
        return gone();
    }
    int width = 0;
    int height = 0;
    // Works on an unrealised window too. The height covers everything inside the toplevel, so a
    // menu bar counts towards it.
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    const int scale = gtk_widget_get_scale_factor(window_);
    return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

Result<std::string> WebWindow::title()
{
    if (!alive()) {
        return gone();
    }
    const char* text = gtk_window_get_title(GTK_WINDOW(window_));
    return std::string(text != nullptr ? text : "");
}

// The old bar and its accelerators go first, so a null `bar` needs nothing more than an early
// return. With a bar, `accel` must not be null, as a reference is taken on it.
void WebWindow::set_menu_bar(GtkWidget* bar, GtkAccelGroup* accel)
{
    if (!alive()) {
        if (bar != nullptr) {
            // A new widget carries a floating reference that nobody owns. Sinking it and then
            // dropping it frees a bar that has no window to go to.
            g_object_ref_sink(bar);
            g_object_unref(bar);
        }
        return;
    }
    if (menu_bar_ != nullptr) {
        gtk_widget_destroy(menu_bar_);
        menu_bar_ = nullptr;
    }
    if (accel_ != nullptr) {
        gtk_window_remove_accel_group(GTK_WINDOW(window_), accel_);
        g_clear_object(&accel_);
    }
    if (bar == nullptr) {
        return;
    }
    // Done for the first bar only. The box stays when a bar is taken away, and later bars are
    // packed into it.
    if (box_ == nullptr) {
        // The view moves into a box under the bar; the reference keeps it alive on the way.
        GtkWidget* view = GTK_WIDGET(view_);
        g_object_ref(view);
        gtk_container_remove(GTK_CONTAINER(window_), view);
        box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(box_), view, TRUE, TRUE, 0);
        g_object_unref(view);
        gtk_container_add(GTK_CONTAINER(window_), box_);
        gtk_widget_show(box_);
    }
    menu_bar_ = bar;
    // Packed from the start without expanding, the bar keeps its natural height on top while the
    // view, packed from the end, fills the rest.
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    // Our own reference keeps the group valid until the next call removes it from the window and
    // releases it.
    accel_ = GTK_ACCEL_GROUP(g_object_ref(accel));
    gtk_window_add_accel_group(GTK_WINDOW(window_), accel_);
}

}  // namespace varnel
