// SPDX-License-Identifier: MIT
#include "native_ui/sni_item.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "glib/glib_owners.hpp"
#include "native_ui/gtk_menus.hpp"
#include "native_ui/pixbuf_images.hpp"
#include "native_ui/sni_introspection.hpp"
#include "util/guard.hpp"
#include "util/log.hpp"

namespace varnel {

namespace {

// Puts one tray icon on the session bus over a connection of its own and answers hosts from view_
// and layout_. Setup is a chain of asynchronous steps: connect, export the item and menu objects,
// request a name, then register it with the watcher. A failure in the first three reaches
// on_failed_ through the UI queue. update() replaces the view and signals what changed, so that
// hosts read it again. Clicks are posted to ui_ instead of run inside the D-Bus call. Setup
// callbacks carry a weak alive_ token, because the item may be destroyed between steps.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr int kPixmapSide = 128;  // hosts scale down; larger would only fatten the messages

// Parsed on first use and kept for the life of the process, since the interface descriptions used
// for registration are looked up inside it.
GDBusNodeInfo* introspection()
{
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

// Gives a floating array of images: empty without an icon, otherwise a single entry.
// pixbuf_fitting() leaves an image within 128x128 at its own size, so width and height must be
// read back from the pixbuf.
GVariant* pixmaps(const std::shared_ptr<const RgbaImage>& icon)
{
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (icon) {
        const auto pixbuf = glib::adopt(pixbuf_fitting(*icon, kPixmapSide));
        const int width = gdk_pixbuf_get_width(pixbuf.get());
        const int height = gdk_pixbuf_get_height(pixbuf.get());
        const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
        const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
        const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
        // ARGB32 in network byte order.
        std::vector<guint8> argb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const guint8* p =
                    pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * channels;
                guint8* out = argb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
                // Alpha moves from last to first: an opaque red pixel FF 00 00 FF becomes FF FF 00
                // 00. A pixbuf without an alpha channel counts as opaque.
                out[0] = channels == 4 ? p[3] : 255;
                out[1] = p[0];
                out[2] = p[1];
                out[3] = p[2];
            }
        }
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        // The "@" puts the finished array in as it is, and the builder takes over its floating
        // reference.
        g_variant_builder_add(&list, "(ii@ay)", width, height, bytes);
    }
    return g_variant_builder_end(&list);
}

// Returns null when encoding fails, and properties() then leaves the icon out. The variant copies
// the buffer, so the buffer is freed here.
GVariant* png_bytes(const RgbaImage& image)
{
    const auto pixbuf = glib::adopt(pixbuf_fitting(image, 32));
    gchar* buffer = nullptr;
    gsize size = 0;
    GVariant* out = nullptr;
    if (gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr) != 0) {
        out = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, buffer, size, 1);
        g_free(buffer);
    }
    return out;
}

GVariant* to_variant(const DbusmenuValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value)) {
        return g_variant_new_string(text->c_str());
    }
    if (const auto* number = std::get_if<std::int32_t>(&value)) {
        return g_variant_new_int32(*number);
    }
    if (const auto* flag = std::get_if<bool>(&value)) {
        return g_variant_new_boolean(*flag ? TRUE : FALSE);
    }
    // What remains is the list of key combinations, one inner list for each: {{"Control", "q"}}
    // becomes [["Control", "q"]]. A new alternative in DbusmenuValue needs a branch above, or
    // std::get throws here.
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
    for (const auto& combination : std::get<std::vector<std::vector<std::string>>>(value)) {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const auto& name : combination) {
            g_variant_builder_add(&names, "s", name.c_str());
        }
        g_variant_builder_add_value(&all, g_variant_builder_end(&names));
    }
    return g_variant_builder_end(&all);
}

std::vector<std::string> strings_of(GVariant* as)
{
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, as);
    const gchar* s = nullptr;
    // "&s" borrows the text from `as`, so each string is copied while the array is still held.
    while (g_variant_iter_next(&iter, "&s", &s)) {
        out.emplace_back(s);
    }
    return out;
}

// Carried through an asynchronous GIO call: the item, unless it has gone meanwhile.
using Alive = std::weak_ptr<SniItem*>;

}  // namespace

// The environment variable wins over the socket in the runtime directory. With /run/user/1000 as
// that directory, the second choice is "unix:path=/run/user/1000/bus". Only the existence of the
// path is tested, not whether a bus answers there.
std::optional<std::string> session_bus_address()
{
    const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return std::string(address);
    }
    const std::string runtime_bus = std::string(g_get_user_runtime_dir()) + "/bus";
    if (g_file_test(runtime_bus.c_str(), G_FILE_TEST_EXISTS)) {
        return "unix:path=" + runtime_bus;
    }
    return std::nullopt;
}

// What a method call is answered with: a value, or a D-Bus error.
struct SniItem::Reply {
    // A floating value. When both this and `error` are null, the call is answered with an empty
    // reply.
    GVariant* value = nullptr;
    const char* error = nullptr;
    std::string message;
};

SniItem::SniItem(const std::string& address, const TrayView& view, TrayCallbacks callbacks, int serial, UiThread& ui,
                 OnFailed on_failed)
    : view_(view), layout_(view.menu), callbacks_(std::move(callbacks)), serial_(serial), ui_(ui),
      on_failed_(std::move(on_failed)), alive_(std::make_shared<SniItem*>(this)), cancellable_(g_cancellable_new())
{
    // Done before connecting, so that IconName has its value by the time a host can first ask.
    write_icon_file();
    // The connection is private to this item, so closing it withdraws this icon and no other. The
    // heap token is freed by on_connected(), which also runs when the call is cancelled.
    g_dbus_connection_new_for_address(address.c_str(),
                                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, cancellable_, &SniItem::on_connected, new Alive(alive_));
}

SniItem::~SniItem()
{
    // The token goes before the cancel: cancelled calls still run their callbacks later, and those
    // must find no item.
    alive_.reset();
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (connection_ != nullptr) {
        // The registrations hold a raw `this`, so they have to be removed before the item is gone.
        // Zero marks an object that was not exported.
        for (const guint id : {item_object_, menu_object_}) {
            if (id != 0) {
                g_dbus_connection_unregister_object(connection_, id);
            }
        }
        // Closing the connection drops its names: the watcher and the hosts see the item leave.
        g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
        g_object_unref(connection_);
    }
    remove_icon_file();
}

void SniItem::on_connected(GObject*, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<Alive> alive(static_cast<Alive*>(data));
    glib::ErrorSlot error;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, error.out());
    const auto self = alive->lock();
    if (!self) {
        // The connection can be ready before the cancel takes effect. No item is left to own it,
        // so it is closed and released here.
        if (connection != nullptr) {
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
        }
        return;
    }
    (void)guarded("tray item connection", [&] {
        if (connection == nullptr) {
            (*self)->fail("session bus: " + error.text());
        } else {
            (*self)->connected(connection);
        }
    });
}

void SniItem::connected(GDBusConnection* connection)
{
    // The item owns the reference from here on, and the destructor releases it even if a later
    // step fails.
    connection_ = connection;
    // A bus that goes away must not take the shell with it.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    static const GDBusInterfaceVTable item_vtable{&SniItem::on_item_call, &SniItem::on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{&SniItem::on_menu_call, &SniItem::on_menu_property, nullptr, {}};
    glib::ErrorSlot error;
    // Both objects are exported before the name is requested, so a host that calls as soon as it
    // learns the name finds them in place.
    item_object_ = g_dbus_connection_register_object(
        connection_, kItemPath, g_dbus_node_info_lookup_interface(introspection(), "org.kde.StatusNotifierItem"),
        &item_vtable, this, nullptr, error.out());
    if (item_object_ == 0) {
        fail("export tray item: " + error.text());
        return;
    }
    menu_object_ = g_dbus_connection_register_object(
        connection_, kMenuPath, g_dbus_node_info_lookup_interface(introspection(), "com.canonical.dbusmenu"),
        &menu_vtable, this, nullptr, error.out());
    if (menu_object_ == 0) {
        fail("export tray menu: " + error.text());
        return;
    }
    // Process id and serial keep icons apart: process 4242 with serial 1 gets
    // "org.kde.StatusNotifierItem-4242-1".
    name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial_);
    g_dbus_connection_call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", g_variant_new("(su)", name_.c_str(), 4U /* do not queue */),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, cancellable_, &SniItem::on_name,
                           new Alive(alive_));
}

void SniItem::on_name(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<Alive> alive(static_cast<Alive*>(data));
    glib::ErrorSlot error;
    // The connection is taken from `source`, as the item may be gone. Finishing the call before
    // the token check also releases an answer that came too late.
    const auto owned = glib::sink(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    const auto self = alive->lock();
    if (!self) {
        return;
    }
    (void)guarded("tray item name", [&] {
        SniItem& item = **self;
        if (!owned) {
            item.fail("tray item name: " + error.text());
            return;
        }
        // The watcher tells the hosts; its answer changes nothing here.
        g_dbus_connection_call(item.connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", item.name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    });
}

void SniItem::fail(const std::string& why)
{
    log_error("tray icon: " + why);
    // From the queue: the owner may drop this item in answer.
    ui_.post([alive = Alive(alive_), why, on_failed = on_failed_] {
        if (alive.lock() && on_failed) {
            on_failed(why);
        }
    });
}

void SniItem::update(const TrayView& next)
{
    // The old view is kept for the comparisons below, which decide what to rewrite and which
    // signals to send.
    const TrayView before = std::move(view_);
    view_ = next;
    // Icons are compared by pointer, so an equal image in a new object counts as a change. A new
    // temp_dir matters as well, because the file has to move there.
    if (before.icon != view_.icon || before.temp_dir != view_.temp_dir) {
        write_icon_file();
    }
    const bool menu_changed = !same_menu(before.menu, view_.menu);
    if (menu_changed) {
        layout_ = DbusmenuLayout(view_.menu);
        // GetLayout returns this number along with the tree, so a host can match a LayoutUpdated
        // signal to the layout it holds. It also rises while there is no connection yet.
        ++revision_;
    }
    if (connection_ == nullptr) {
        return;  // hosts read everything once the item is on the bus
    }
    if (before.title != view_.title) {
        emit_item("NewTitle", nullptr);
    }
    if (before.icon != view_.icon || before.temp_dir != view_.temp_dir) {
        emit_item("NewIcon", nullptr);
    }
    if (before.tooltip != view_.tooltip) {
        emit_item("NewToolTip", nullptr);
    }
    // ItemIsMenu is computed from these two fields. The status that is sent stays "Active"; the
    // signal serves as the notice that something about the item changed.
    if (before.menu_on_left_click != view_.menu_on_left_click || before.menu.has_value() != view_.menu.has_value()) {
        emit_item("NewStatus", g_variant_new("(s)", "Active"));
    }
    // Sent last, when layout_ and revision_ are already the new ones. The 0 names the root, so
    // hosts fetch the whole menu again.
    if (menu_changed) {
        g_dbus_connection_emit_signal(connection_, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                      g_variant_new("(ui)", revision_, 0), nullptr);
    }
}

void SniItem::emit_item(const char* signal, GVariant* args)
{
    g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, args, nullptr);
}

// Hosts that draw icons from files find them in the page's temporary folder.
void SniItem::write_icon_file()
{
    // The old file goes first, whatever happens next. On each early return the name stays empty,
    // and hosts are left with IconPixmap.
    remove_icon_file();
    if (!view_.icon || view_.temp_dir.empty()) {
        return;
    }
    if (g_mkdir_with_parents(view_.temp_dir.c_str(), 0700) != 0) {
        return;
    }
    // A new stem for each write, such as varnel-tray-4242-1-2 after varnel-tray-4242-1-1, changes
    // IconName together with the image. A host that caches icons by name would otherwise go on
    // showing the old one.
    ++icon_generation_;
    const std::string stem = "varnel-tray-" + std::to_string(::getpid()) + "-" + std::to_string(serial_) + "-" +
                             std::to_string(icon_generation_);
    const std::string path = view_.temp_dir + "/" + stem + ".png";
    const auto pixbuf = glib::adopt(pixbuf_fitting(*view_.icon, kPixmapSide));
    // The names are set only after a successful save, so IconName does not point to a file that
    // failed to be written.
    if (gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", nullptr, nullptr) != 0) {
        icon_file_ = path;
        icon_name_ = stem;
    }
}

void SniItem::remove_icon_file()
{
    // The full path is stored because view_.temp_dir may already be the new folder when update()
    // gets here.
    if (!icon_file_.empty()) {
        (void)std::remove(icon_file_.c_str());
    }
    icon_file_.clear();
    icon_name_.clear();
}

GVariant* SniItem::properties(int id, const std::vector<std::string>& names) const
{
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : layout_.properties(id, names)) {
        g_variant_builder_add(&props, "{sv}", name.c_str(), to_variant(value));
    }
    const MenuEntry* entry = layout_.entry(id);
    // An empty list of names asks for all properties. The icon is handled here because
    // layout_.properties() is not given the PNG data.
    const bool wants_icon = names.empty() || std::find(names.begin(), names.end(), "icon-data") != names.end();
    if (entry != nullptr && entry->icon && entry->kind != MenuEntryKind::separator && wants_icon) {
        if (GVariant* png = png_bytes(*entry->icon)) {
            g_variant_builder_add(&props, "{sv}", "icon-data", png);
        }
    }
    return g_variant_builder_end(&props);
}

// Builds the tree by recursion, with `depth` counting the levels below `id`: 0 gives the item
// alone, 1 adds its direct children with empty child lists, and a negative value goes all the way
// down. The caller checks `id` first.
GVariant* SniItem::layout(int id, int depth, const std::vector<std::string>& names) const
{
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        for (const int child : layout_.children(id)) {
            g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
        }
    }
    return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&children));
}

// An item chosen in the host's menu. The core may rebuild the menu, so it runs after the reply.
void SniItem::menu_clicked(int id)
{
    // Ids without a node to activate yield nothing and are ignored. The node and the callback are
    // copied, so the task still works after update() has replaced the layout or the item has gone.
    if (const auto node = layout_.clicked(id)) {
        ui_.post([on_menu = callbacks_.on_menu_activate, node = *node] {
            if (on_menu) {
                on_menu(node);
            }
        });
    }
}

namespace {

// Both calls consume the invocation, so it must be answered once and not used afterwards. A null
// value sends an empty reply.
void answer(GDBusMethodInvocation* invocation, GVariant* value, const char* error, const std::string& message)
{
    if (error != nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, error, message.c_str());
    } else {
        g_dbus_method_invocation_return_value(invocation, value);
    }
}

constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";

}  // namespace

void SniItem::on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<SniItem*>(data);
    // The fallback is itself an error reply, so the host gets an answer even when item_call()
    // fails, instead of waiting for its timeout.
    const Reply reply = guarded("tray item call", Reply{nullptr, kFailed, "internal error"},
                                [&] { return self->item_call(method, parameters); });
    answer(invocation, reply.value, reply.error, reply.message);
}

SniItem::Reply SniItem::item_call(const std::string& name, GVariant* parameters)
{
    gint x = 0;
    gint y = 0;
    // Only these three are unpacked as two integers; reading arguments with a format that does not
    // match their type is an error in GLib.
    if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
        g_variant_get(parameters, "(ii)", &x, &y);
    }
    if (name == "Activate" || name == "SecondaryActivate") {
        const TrayButton button = name == "Activate" ? TrayButton::left : TrayButton::middle;
        // Activate is reported as the left button and SecondaryActivate as the middle one, with
        // the coordinates the host gave. The task copies what it needs and does not use the item.
        ui_.post([on_click = callbacks_.on_click, button, x, y] {
            if (on_click) {
                on_click(button, x, y);
            }
        });
    } else if (name == "ContextMenu" && view_.menu) {
        // Hosts that cannot draw dbusmenu ask the item to show its menu itself.
        ui_.post([entries = *view_.menu, on_menu = callbacks_.on_menu_activate, &ui = ui_, x, y] {
            // The menu is built from copied entries, so the item may change or go before this
            // runs. The root window makes x and y screen coordinates, and popup_menu_at() destroys
            // the menu once it has closed.
            GtkWidget* menu = build_gtk_menu(entries, on_menu, nullptr, ui);
            popup_menu_at(menu, gdk_screen_get_root_window(gdk_screen_get_default()), x, y, ui);
        });
    }
    // ContextMenu without a menu, and any other method, ends here with an empty reply and no
    // action.
    return Reply{};
}

GVariant* SniItem::on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer data)
{
    const auto* self = static_cast<SniItem*>(data);
    GVariant* value =
        guarded("tray item property", static_cast<GVariant*>(nullptr), [&] { return self->item_property(property); });
    // GDBus expects an error to be set whenever a property getter returns null.
    if (value == nullptr) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "cannot read %s", property);
    }
    return value;
}

GVariant* SniItem::item_property(const std::string& name) const
{
    const TrayView& view = view_;
    if (name == "Category") {
        return g_variant_new_string("ApplicationStatus");
    }
    if (name == "Id") {
        return g_variant_new_string(view.id.c_str());
    }
    if (name == "Title") {
        return g_variant_new_string(view.title.c_str());
    }
    if (name == "Status") {
        return g_variant_new_string("Active");
    }
    if (name == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (name == "IconName") {
        return g_variant_new_string(icon_name_.c_str());
    }
    if (name == "IconThemePath") {
        // Goes together with IconName: the folder is given only while a file is there, and both
        // are empty otherwise.
        return g_variant_new_string(icon_name_.empty() ? "" : view.temp_dir.c_str());
    }
    if (name == "IconPixmap") {
        return pixmaps(view.icon);
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
        return pixmaps(nullptr);
    }
    if (name == "ToolTip") {
        // The fields are icon name, icon images, title and text. The tooltip goes in as the title,
        // and the rest stays empty.
        return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), view.tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") {
        // True needs both the setting and a menu; without a menu, a left click stays an Activate
        // call.
        return g_variant_new_boolean(view.menu_on_left_click && view.menu ? TRUE : FALSE);
    }
    if (name == "Menu") {
        return g_variant_new_object_path(kMenuPath);
    }
    return g_variant_new_string("");  // the overlay and attention names
}

void SniItem::on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<SniItem*>(data);
    const Reply reply = guarded("tray menu call", Reply{nullptr, kFailed, "internal error"},
                                [&] { return self->menu_call(method, parameters); });
    answer(invocation, reply.value, reply.error, reply.message);
}

SniItem::Reply SniItem::menu_call(const std::string& name, GVariant* parameters)
{
    if (name == "GetLayout") {
        gint parent = 0;
        gint depth = 0;
        GVariant* names_value = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_value);
        // "@as" hands out a reference of its own, which the temporary owner releases after
        // strings_of() has copied the names.
        const auto names = strings_of(glib::sink(names_value).get());
        if (!layout_.valid(parent)) {
            return Reply{nullptr, "com.canonical.dbusmenu.Error.InvalidId", "no such menu item"};
        }
        // The revision and the tree are read in the same call, so they belong together.
        return Reply{g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth, names)), nullptr, {}};
    }
    if (name == "GetGroupProperties") {
        GVariant* ids_value = nullptr;
        GVariant* names_value = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids_value, &names_value);
        const auto ids = glib::sink(ids_value);
        const auto names = strings_of(glib::sink(names_value).get());
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, ids.get());
        gint id = 0;
        while (g_variant_iter_next(&iter, "i", &id)) {
            // Unknown ids are left out without an error: asking for 1 and 99 when only 1 exists
            // returns one entry.
            if (layout_.valid(id)) {
                g_variant_builder_add(&out, "(i@a{sv})", id, properties(id, names));
            }
        }
        return Reply{g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)), nullptr, {}};
    }
    if (name == "GetProperty") {
        gint id = 0;
        const gchar* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        // Builds the properties of one item filtered to a single name, then looks that name up. An
        // unknown id gives null here and so ends in the same error as an unknown property.
        const auto props = glib::sink(layout_.valid(id) ? properties(id, {property}) : nullptr);
        const auto value = glib::Variant(props ? g_variant_lookup_value(props.get(), property, nullptr) : nullptr);
        if (!value) {
            return Reply{nullptr, "com.canonical.dbusmenu.Error.InvalidProperty", "no such property"};
        }
        return Reply{g_variant_new("(v)", value.get()), nullptr, {}};
    }
    if (name == "Event") {
        gint id = 0;
        const gchar* event = nullptr;
        // The two nulls skip the event data and the timestamp. Events other than "clicked" are
        // acknowledged and have no effect.
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        if (std::string_view(event) == "clicked") {
            menu_clicked(id);
        }
        return Reply{};
    }
    if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint id = 0;
        const gchar* event = nullptr;
        GVariant* payload = nullptr;
        guint32 timestamp = 0;
        // Each round hands out a new reference to the payload, which is released at once because
        // it is not used. `event` is borrowed from the message and needs no freeing.
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &timestamp)) {
            g_variant_unref(payload);
            if (!layout_.valid(id)) {
                // A bad id does not stop the group: it goes into the reply while the other events
                // are still handled.
                g_variant_builder_add(&errors, "i", id);
            } else if (std::string_view(event) == "clicked") {
                menu_clicked(id);
            }
        }
        g_variant_iter_free(events);
        return Reply{g_variant_new("(@ai)", g_variant_builder_end(&errors)), nullptr, {}};
    }
    if (name == "AboutToShow") {
        // False tells the host that it need not fetch the menu again before opening it; update()
        // has already announced each change with LayoutUpdated.
        return Reply{g_variant_new("(b)", FALSE), nullptr, {}};
    }
    if (name == "AboutToShowGroup") {
        // An array without elements cannot infer its type, so the type is given. The two lists are
        // the ids that need an update and the ids that were not found, both left empty.
        return Reply{g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                   g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)),
                     nullptr,
                     {}};
    }
    return Reply{nullptr, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method"};
}

// These answers are the same for each item, so neither the item pointer nor the error is used.
GVariant* SniItem::on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError**, gpointer)
{
    const std::string_view name = property;
    if (name == "Version") {
        return g_variant_new_uint32(3);
    }
    if (name == "TextDirection") {
        return g_variant_new_string("ltr");
    }
    if (name == "Status") {
        return g_variant_new_string("normal");
    }
    return g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0);  // IconThemePath
}

}  // namespace varnel
