// SPDX-License-Identifier: MIT
#include "native_ui/tray_icons.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "native_ui/gtk_menus.hpp"
#include "native_ui/pixbuf_images.hpp"

namespace varnel {

namespace {

// Well-known bus name used in two ways: LinuxTrayIcon watches it to choose between the two kinds
// of icon, and SniItem sends its registration call to it. The interface of that call has the same
// name.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// Object path for the StatusNotifierItem interface, used both for the export and for its signals.
// The two must agree, because receivers match a signal by the path it came from.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Path of the exported menu. The Menu property hands it to hosts, so the export, LayoutUpdated and
// that property have to share this one constant.
constexpr const char* kMenuPath = "/MenuBar";
// Upper bound for the pixmap sent over the bus and for the icon file. At the full 128 by 128, four
// bytes a pixel make 65536 bytes in an IconPixmap reply.
constexpr int kPixmapSide = 128;  // hosts scale down; larger would only fatten the messages

// GDBus checks incoming calls against this description before it dispatches them, so the handlers
// can unpack their parameters without testing types first. The reverse is a duty of the handlers:
// what they return must have the signature declared here. A method or property added here also
// needs a branch in the matching handler.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// Hands out interface descriptions that belong to the node, so callers must not free them.
GDBusNodeInfo* introspection()
{
    // Parsed on the first call and kept for the life of the process, which keeps the interface
    // pointers looked up from it valid for later icons too.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

// Takes ownership of the error: the message is copied out before the error is freed, so the caller
// must not touch its pointer afterwards. A null error gives the fallback text.
std::string take_message(GError* error)
{
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

// Runs `fn` from the main loop, after the current D-Bus call or GTK signal has been answered.
void later(std::function<void()> fn)
{
    // The function moves to the heap because it outlives this call, and the destroy notify deletes
    // it once the source is removed. Callers capture copies of what they need, since the tray icon
    // may be gone by the time it runs.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            // Nothing may unwind into GLib's C frames.
            try {
                (*static_cast<std::function<void()>*>(p))();
            } catch (...) {
            }
            // One shot: without this the main loop would call the function again and again.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Builds the a(iiay) value with one entry for the icon, or an empty array of the same type when
// there is none. The empty form also serves the overlay, attention and tooltip pixmaps. The result
// is floating, so the reply it is put into takes it over.
GVariant* pixmaps(const std::shared_ptr<const RgbaImage>& icon)
{
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (icon) {
        GdkPixbuf* pixbuf = pixbuf_fitting(*icon, kPixmapSide);
        const int width = gdk_pixbuf_get_width(pixbuf);
        const int height = gdk_pixbuf_get_height(pixbuf);
        // Rows in a pixbuf may be padded, so the source address is computed from the stride, while
        // the output is packed with exactly width * 4 bytes a row.
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
        // ARGB32 in network byte order.
        std::vector<guint8> argb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const guint8* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * channels;
                guint8* out = argb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
                // Reorders RGBA to ARGB. A pixel with red 10, green 20, blue 30 and alpha 200
                // becomes the bytes 200, 10, 20, 30; a pixbuf without an alpha channel gets 255,
                // fully opaque.
                out[0] = channels == 4 ? p[3] : 255;
                out[1] = p[0];
                out[2] = p[1];
                out[3] = p[2];
            }
        }
        g_object_unref(pixbuf);
        // The variant copies the bytes, so the local vector may go out of scope. The '@' in the
        // next format then takes over this floating value, which is why it is not released here.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", width, height, bytes);
    }
    return g_variant_builder_end(&list);
}

std::string dbusmenu_label(const std::string& text)
{
    // An underscore marks a mnemonic in dbusmenu labels; a literal one is doubled.
    std::string out;
    // Going byte by byte is fine for UTF-8, because the underscore byte cannot occur inside a
    // multibyte character. For example, "save_as" becomes "save__as".
    for (const char c : text) {
        out += c;
        if (c == '_') {
            out += '_';
        }
    }
    return out;
}

// Turns an accelerator into the dbusmenu form, a list of key combinations that each list modifiers
// first and the key last. Control, Shift and F5 together give [["Control", "Shift", "F5"]]. Null
// means that there is no accelerator or that it could not be parsed, and properties() then leaves
// the entry out.
GVariant* shortcut(const std::string& accelerator)
{
    guint key = 0;
    GdkModifierType modifiers{};
    if (accelerator.empty() || !gdk_accelerator(accelerator, key, modifiers)) {
        return nullptr;
    }
    GVariantBuilder combo;
    g_variant_builder_init(&combo, G_VARIANT_TYPE("as"));
    if ((modifiers & GDK_CONTROL_MASK) != 0) {
        g_variant_builder_add(&combo, "s", "Control");
    }
    if ((modifiers & GDK_SHIFT_MASK) != 0) {
        g_variant_builder_add(&combo, "s", "Shift");
    }
    if ((modifiers & GDK_MOD1_MASK) != 0) {
        g_variant_builder_add(&combo, "s", "Alt");
    }
    if ((modifiers & GDK_SUPER_MASK) != 0) {
        g_variant_builder_add(&combo, "s", "Super");
    }
    const char* name = gdk_keyval_name(key);
    g_variant_builder_add(&combo, "s", name != nullptr ? name : "");
    // The type allows several combinations, but a menu entry has one accelerator, so the outer
    // array gets a single element.
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&all, g_variant_builder_end(&combo));
    return g_variant_builder_end(&all);
}

// PNG data for the icon of a menu entry, made from a pixbuf fitted to 32. Returns null if encoding
// fails, in which case the entry is sent without "icon-data" and the rest of its properties still
// go out.
GVariant* png_bytes(const RgbaImage& image)
{
    GdkPixbuf* pixbuf = pixbuf_fitting(image, 32);
    gchar* buffer = nullptr;
    gsize size = 0;
    GVariant* out = nullptr;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr) != 0) {
        // Copies the encoded data, so the buffer can be freed right after.
        out = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, buffer, size, 1);
        g_free(buffer);
    }
    g_object_unref(pixbuf);
    return out;
}

// An empty list of names asks for all properties, as dbusmenu defines it, so it must not be read
// as "none".
bool wanted(const std::vector<std::string>& names, const char* name)
{
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Copies the strings out of an "as" value, so the result stays usable after the caller has
// released the variant.
std::vector<std::string> strings_of(GVariant* as)
{
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, as);
    const gchar* s = nullptr;
    // With "&s" the pointer is borrowed from the variant and must not be freed; emplace_back makes
    // the copy.
    while (g_variant_iter_next(&iter, "&s", &s)) {
        out.emplace_back(s);
    }
    return out;
}

// One StatusNotifierItem with its dbusmenu, on a connection of its own.
class SniItem {
public:
    SniItem(const SniItem&) = delete;
    SniItem& operator=(const SniItem&) = delete;

    // Builds a complete item or returns an error and leaves nothing behind. The connection and the
    // name request are synchronous, so the calling thread waits for the bus here. The caller,
    // LinuxTrayIcon::show(), falls back to the XEmbed icon on an error.
    static Result<std::unique_ptr<SniItem>> start(const TrayView& view, const TrayCallbacks& callbacks, int serial)
    {
        GError* error = nullptr;
        // Only the address is asked for, because the connection made from it must be private to
        // this item. A connection shared with the rest of the process could not be closed to make
        // one icon disappear.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address == nullptr) {
            return make_error("session bus: " + take_message(error));
        }
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // Freed before the result is looked at, so both outcomes release the address.
        g_free(address);
        if (connection == nullptr) {
            return make_error("session bus: " + take_message(error));
        }
        // A bus that goes away must not take the shell with it.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        // The constructor is private, so make_unique cannot reach it. From here on the item owns
        // the connection: when registration fails, its destructor withdraws what was exported so
        // far and closes the connection.
        auto item = std::unique_ptr<SniItem>(new SniItem(connection, view, callbacks, serial));
        if (auto registered = item->register_objects(); !registered) {
            return make_error(registered.error());
        }
        return item;
    }

    ~SniItem()
    {
        // Unregistering comes first, because both objects were exported with this pointer as their
        // data. An id is still 0 when registration stopped before reaching that object.
        for (const guint id : {item_object_, menu_object_}) {
            if (id != 0) {
                g_dbus_connection_unregister_object(connection_, id);
            }
        }
        // Closing the connection drops its names: the watcher and the hosts see the item leave.
        g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
        // Drops the item's own reference. The close above is asynchronous and holds one of its own
        // until it is done.
        g_object_unref(connection_);
        remove_icon_file();
    }

    // Replaces the view and then emits signals just for the parts that differ, so an update with
    // equal contents stays silent on the bus. The signals carry little data; hosts read the new
    // values back through on_item_property and on_menu_call.
    void update(const TrayView& next)
    {
        // The old view is kept aside so that it can be compared after view_ holds the new one. The
        // order matters: a host that reacts to a signal must find the new state here.
        const TrayView before = std::move(view_);
        view_ = next;
        if (before.title != view_.title) {
            emit_item("NewTitle", nullptr);
        }
        // Icons are compared by pointer, so a new image object with the same pixels still counts
        // as a change. A new folder counts too, because IconThemePath and the icon file depend on
        // it.
        if (before.icon != view_.icon || before.temp_dir != view_.temp_dir) {
            // Comes before the signal, so that hosts answering NewIcon read the new name and find
            // its file on disk.
            write_icon_file();
            emit_item("NewIcon", nullptr);
        }
        if (before.tooltip != view_.tooltip) {
            emit_item("NewToolTip", nullptr);
        }
        // ItemIsMenu is computed from these two fields, and the item interface declares no signal
        // for it. NewStatus is sent in its place, with a status that stays "Active".
        if (before.menu_on_left_click != view_.menu_on_left_click || before.menu.has_value() != view_.menu.has_value()) {
            emit_item("NewStatus", g_variant_new("(s)", "Active"));
        }
        if (!menus_equal(before.menu, view_.menu)) {
            index_menu();
            // Raised before the signal, so the number in LayoutUpdated is the one GetLayout will
            // report. The first change takes it from 1 to 2; the parent id 0 in the signal means
            // that the whole tree is to be fetched again.
            ++revision_;
            g_dbus_connection_emit_signal(connection_, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                          g_variant_new("(ui)", revision_, 0), nullptr);
        }
    }

private:
    SniItem(GDBusConnection* connection, const TrayView& view, const TrayCallbacks& callbacks, int serial)
        : connection_(connection), view_(view), callbacks_(callbacks), serial_(serial)
    {
        // Ids and icon file are prepared before start() exports the objects, so the first property
        // read or GetLayout already has something to answer with.
        index_menu();
        write_icon_file();
    }

    // Two absent menus are equal, but an absent menu and an empty one are not: the difference
    // decides, for instance, what ItemIsMenu can report.
    static bool menus_equal(const std::optional<std::vector<MenuEntry>>& a, const std::optional<std::vector<MenuEntry>>& b)
    {
        if (a.has_value() != b.has_value()) {
            return false;
        }
        return !a || same_entries(*a, *b);
    }

    // Deep comparison in which order counts: swapping two entries is a change. The node is
    // compared as well as what is drawn, because it is what a click reports; the same labels with
    // new nodes must lead to a new index.
    static bool same_entries(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b)
    {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto& x = a[i];
            const auto& y = b[i];
            if (x.node != y.node || x.kind != y.kind || x.text != y.text || x.enabled != y.enabled ||
                x.checked != y.checked || x.accelerator != y.accelerator || x.icon != y.icon ||
                !same_entries(x.children, y.children)) {
                return false;
            }
        }
        return true;
    }

    // Exports both objects, then claims a name, then tells the watcher. This order lets a host
    // that hears of the item query it at once. After a failure the ids set so far stay in the
    // fields for the destructor to clean up.
    Result<void> register_objects()
    {
        // There is no setter in either table, since the properties are declared read-only.
        static const GDBusInterfaceVTable item_vtable{&SniItem::on_item_call, &SniItem::on_item_property, nullptr, {}};
        static const GDBusInterfaceVTable menu_vtable{&SniItem::on_menu_call, &SniItem::on_menu_property, nullptr, {}};
        GError* error = nullptr;
        item_object_ = g_dbus_connection_register_object(connection_, kItemPath,
                                                         g_dbus_node_info_lookup_interface(introspection(),
                                                                                           "org.kde.StatusNotifierItem"),
                                                         &item_vtable, this, nullptr, &error);
        if (item_object_ == 0) {
            return make_error("export tray item: " + take_message(error));
        }
        menu_object_ = g_dbus_connection_register_object(
            connection_, kMenuPath, g_dbus_node_info_lookup_interface(introspection(), "com.canonical.dbusmenu"),
            &menu_vtable, this, nullptr, &error);
        if (menu_object_ == 0) {
            return make_error("export tray menu: " + take_message(error));
        }
        // The process id separates processes and the serial separates icons within one. Process
        // 4242 with serial 3 gets org.kde.StatusNotifierItem-4242-3.
        name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(serial_);
        // Waits for the bus for at most 2000 ms. A failed call makes start() fail, as the name is
        // what the watcher is given below.
        GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name_.c_str(), 4U /* do not queue */),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                      &error);
        if (owned == nullptr) {
            return make_error("tray item name: " + take_message(error));
        }
        // The reply belongs to the caller and has to be released.
        g_variant_unref(owned);
        // The watcher tells the hosts; its answer changes nothing here.
        g_dbus_connection_call(connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        return {};
    }

    // Emits to everyone who listens, as no destination is set. Pass null args for signals declared
    // without arguments; a floating args value is consumed by the call.
    void emit_item(const char* signal, GVariant* args)
    {
        g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, args,
                                      nullptr);
    }

    // Hosts that draw icons from files find them in the page's temporary folder.
    void write_icon_file()
    {
        // The previous file goes first, and with it the recorded name. If a step below fails,
        // IconName is then empty instead of naming a file that no longer exists, and hosts still
        // have IconPixmap.
        remove_icon_file();
        if (!view_.icon || view_.temp_dir.empty()) {
            return;
        }
        // Also succeeds when the folder is already there. Mode 0700 applies to folders created by
        // this call and limits them to the user.
        if (g_mkdir_with_parents(view_.temp_dir.c_str(), 0700) != 0) {
            return;
        }
        // Each image gets a new file name, so IconName changes along with the picture and a host
        // that caches by name does not go on showing the old one. Process 4242, serial 3, second
        // image: varnel-tray-4242-3-2.
        ++icon_generation_;
        const std::string stem = "varnel-tray-" + std::to_string(::getpid()) + "-" + std::to_string(serial_) + "-" +
                                 std::to_string(icon_generation_);
        const std::string path = view_.temp_dir + "/" + stem + ".png";
        GdkPixbuf* pixbuf = pixbuf_fitting(*view_.icon, kPixmapSide);
        if (gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr) != 0) {
            // Recorded only after a successful save. The full path is for deleting the file; the
            // stem without folder and extension is what IconName returns, to be looked up under
            // IconThemePath.
            icon_file_ = path;
            icon_name_ = stem;
        }
        g_object_unref(pixbuf);
    }

    // Does nothing on disk when no file was written. A failed removal is ignored, and both names
    // are cleared either way.
    void remove_icon_file()
    {
        if (!icon_file_.empty()) {
            (void)std::remove(icon_file_.c_str());
        }
        icon_file_.clear();
        icon_name_.clear();
    }

    // dbusmenu ids: 0 is the root, then the entries in depth-first order.
    void index_menu()
    {
        // Slot 0 stands for the root, which has no MenuEntry, so it holds null and must be handled
        // before the table is dereferenced.
        by_id_.assign(1, nullptr);
        if (view_.menu) {
            index_entries(*view_.menu);
        }
    }

    void index_entries(const std::vector<MenuEntry>& entries)
    {
        // A parent is numbered before its children, and those before its next sibling. For File
        // (with Open and Close) followed by Quit, the ids are File 1, Open 2, Close 3 and Quit 4.
        for (const auto& entry : entries) {
            by_id_.push_back(&entry);
            index_entries(entry.children);
        }
    }

    // Searches by address, not by content, so two entries with the same text keep different ids.
    // The search is linear in the number of entries.
    int id_of(const MenuEntry* entry) const
    {
        const auto it = std::find(by_id_.begin(), by_id_.end(), entry);
        return static_cast<int>(it - by_id_.begin());
    }

    // Gives the root's entries for id 0 and the entry's own children otherwise. Null stands for an
    // absent menu or an id outside the table; an entry without children gives an empty vector
    // instead.
    const std::vector<MenuEntry>* children_of(int id) const
    {
        if (id == 0) {
            return view_.menu ? &*view_.menu : nullptr;
        }
        return id > 0 && static_cast<std::size_t>(id) < by_id_.size() ? &by_id_[static_cast<std::size_t>(id)]->children
                                                                      : nullptr;
    }

    // Builds the a{sv} dictionary for one id, limited to the requested names. The id must be one
    // that valid() accepts, because the table is indexed without a check.
    GVariant* properties(int id, const std::vector<std::string>& names) const
    {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        const auto add = [&](const char* name, GVariant* value) {
            // A null value means that the property does not apply, as when shortcut() finds no
            // accelerator, and it is left out of the dictionary.
            if (value != nullptr && wanted(names, name)) {
                g_variant_builder_add(&props, "{sv}", name, value);
            } else if (value != nullptr) {
                // An unwanted value is still floating and nobody will adopt it, so it is claimed
                // and released here to avoid a leak.
                g_variant_unref(g_variant_ref_sink(value));
            }
        };
        // The root is handled before the lookup, as its slot in by_id_ is null.
        if (id == 0) {
            add("children-display", g_variant_new_string("submenu"));
            return g_variant_builder_end(&props);
        }
        const MenuEntry& entry = *by_id_[static_cast<std::size_t>(id)];
        // A separator has neither label nor state, so its type is the one property it can report.
        if (entry.kind == MenuEntryKind::separator) {
            add("type", g_variant_new_string("separator"));
            return g_variant_builder_end(&props);
        }
        add("label", g_variant_new_string(dbusmenu_label(entry.text).c_str()));
        add("enabled", g_variant_new_boolean(entry.enabled ? TRUE : FALSE));
        add("visible", g_variant_new_boolean(TRUE));
        // The toggle properties go only to check entries; their absence is how the host knows that
        // an entry has no check mark.
        if (entry.kind == MenuEntryKind::check) {
            add("toggle-type", g_variant_new_string("checkmark"));
            add("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
        }
        if (entry.kind == MenuEntryKind::submenu) {
            add("children-display", g_variant_new_string("submenu"));
        }
        add("shortcut", shortcut(entry.accelerator));
        if (entry.icon) {
            add("icon-data", png_bytes(*entry.icon));
        }
        return g_variant_builder_end(&props);
    }

    // Builds the (ia{sv}av) node for an id and recurses for its children. Depth 0 gives the node
    // alone, 1 adds its direct children, and a negative depth goes all the way down.
    GVariant* layout(int id, int depth, const std::vector<std::string>& names) const
    {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (depth != 0) {
            if (const auto* entries = children_of(id)) {
                for (const auto& entry : *entries) {
                    // A limited depth shrinks by one at each level, while a negative one is passed
                    // on as -1 so that it never reaches 0. The "v" wraps each child in a variant,
                    // as the "av" type demands.
                    g_variant_builder_add(&children, "v", layout(id_of(&entry), depth < 0 ? -1 : depth - 1, names));
                }
            }
        }
        return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&children));
    }

    // Accepts the root id 0 as well. With four entries the table has five slots, so the ids 0 to 4
    // pass.
    bool valid(int id) const { return id >= 0 && static_cast<std::size_t>(id) < by_id_.size(); }

    // An item chosen in the host's menu. The core may rebuild the menu, so it runs after the reply.
    void clicked(int id)
    {
        // The root cannot be chosen, and ids come from another process, so they are checked before
        // the table is used.
        if (id <= 0 || !valid(id)) {
            return;
        }
        const MenuEntry& entry = *by_id_[static_cast<std::size_t>(id)];
        // The host works from its own copy of the menu and may report an entry that has been
        // disabled since, so its state is tested again here.
        if (entry.kind == MenuEntryKind::separator || entry.kind == MenuEntryKind::submenu || !entry.enabled) {
            return;
        }
        // Copies the callback and the node instead of capturing this, so the pending call does not
        // depend on the item or its menu still existing.
        later([on_menu = callbacks_.on_menu_activate, node = entry.node] {
            if (on_menu) {
                on_menu(node);
            }
        });
    }

    static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<SniItem*>(data);
        const std::string name = method;
        gint x = 0;
        gint y = 0;
        // Only these three methods carry two integers. Scroll has an integer and a string, which
        // "(ii)" would not match, so it gets just the empty reply below.
        if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
            g_variant_get(parameters, "(ii)", &x, &y);
        }
        // The reply goes out before any reaction, so the host is not kept waiting. It also gives
        // up the invocation, which is why the coordinates were read first.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "Activate" || name == "SecondaryActivate") {
            const TrayButton button = name == "Activate" ? TrayButton::left : TrayButton::middle;
            // Captures copies, because the click handler runs later and the item may have been
            // replaced by then.
            later([on_click = self->callbacks_.on_click, button, x, y] {
                if (on_click) {
                    on_click(button, x, y);
                }
            });
        } else if (name == "ContextMenu" && self->view_.menu) {
            // Hosts that cannot draw dbusmenu ask the item to show its menu itself.
            GtkWidget* menu = build_gtk_menu(*self->view_.menu, self->callbacks_.on_menu_activate, nullptr);
            popup_menu_at(menu, gdk_screen_get_root_window(gdk_screen_get_default()), x, y);
        }
    }

    // Answers from the current view, so a read made after an update sees the new values. Names
    // that are not listed in the interface description do not get here.
    static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                      GError**, gpointer data)
    {
        const auto* self = static_cast<SniItem*>(data);
        const TrayView& view = self->view_;
        const std::string name = property;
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
            return g_variant_new_string(self->icon_name_.c_str());
        }
        if (name == "IconThemePath") {
            // Empty together with IconName when no file could be written, so hosts are not sent to
            // a folder that lacks the icon.
            return g_variant_new_string(self->icon_name_.empty() ? "" : view.temp_dir.c_str());
        }
        if (name == "IconPixmap") {
            return pixmaps(view.icon);
        }
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
            return pixmaps(nullptr);
        }
        if (name == "ToolTip") {
            // The tooltip text goes into the title field; icon name, pixmaps and the longer
            // description stay empty but must be present to match the signature.
            return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), view.tooltip.c_str(), "");
        }
        if (name == "ItemIsMenu") {
            // True only when there is a menu to open; without one, a left click has to arrive as
            // Activate.
            return g_variant_new_boolean(view.menu_on_left_click && view.menu ? TRUE : FALSE);
        }
        if (name == "Menu") {
            return g_variant_new_object_path(kMenuPath);
        }
        return g_variant_new_string("");  // the overlay and attention names
    }

    // Serves the menu from view_ and by_id_. Each branch must answer the invocation exactly once,
    // also on its error paths, or the host would wait until its call times out.
    static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<SniItem*>(data);
        const std::string name = method;
        if (name == "GetLayout") {
            gint parent = 0;
            gint depth = 0;
            GVariant* names = nullptr;
            g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
            // Copied before the variant is released in the next line.
            const auto wanted_names = strings_of(names);
            g_variant_unref(names);
            // Checked here because layout() and properties() rely on it. The root id 0 passes even
            // when there is no menu, and the host then gets a node without children.
            if (!self->valid(parent)) {
                g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.InvalidId",
                                                           "no such menu item");
                return;
            }
            // The revision travels with the layout so that the host can match it to a
            // LayoutUpdated signal.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(parent, depth, wanted_names)));
        } else if (name == "GetGroupProperties") {
            GVariant* ids = nullptr;
            GVariant* names = nullptr;
            g_variant_get(parameters, "(@ai@as)", &ids, &names);
            const auto wanted_names = strings_of(names);
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
            GVariantIter iter;
            g_variant_iter_init(&iter, ids);
            gint id = 0;
            while (g_variant_iter_next(&iter, "i", &id)) {
                // Unknown ids are skipped without an error, so the reply can have fewer rows than
                // were asked for.
                if (self->valid(id)) {
                    g_variant_builder_add(&out, "(i@a{sv})", id, self->properties(id, wanted_names));
                }
            }
            g_variant_unref(ids);
            g_variant_unref(names);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
        } else if (name == "GetProperty") {
            gint id = 0;
            const gchar* property = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &property);
            // Reuses properties() with a single wanted name, so the dictionary holds one entry at
            // most. An unknown id and a property that the entry lacks both end in the
            // InvalidProperty error below.
            GVariant* props = self->valid(id) ? self->properties(id, {property}) : nullptr;
            GVariant* value = props != nullptr ? g_variant_lookup_value(props, property, nullptr) : nullptr;
            if (props != nullptr) {
                // The lookup above returned a reference of its own, so the dictionary can go while
                // value lives on. The dictionary is still floating and has to be claimed before it
                // can be released.
                g_variant_unref(g_variant_ref_sink(props));
            }
            if (value == nullptr) {
                g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.InvalidProperty",
                                                           "no such property");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
            // Releases the reference from the lookup; the reply holds its own.
            g_variant_unref(value);
        } else if (name == "Event") {
            gint id = 0;
            const gchar* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            // The event name is borrowed from the call's parameters, so it is compared before the
            // reply gives up the invocation.
            const bool click = std::string(event) == "clicked";
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (click) {
                // Other events, such as hovering, need no more than the reply. An unknown id is
                // dropped by clicked().
                self->clicked(id);
            }
        } else if (name == "EventGroup") {
            GVariantIter* events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint id = 0;
            const gchar* event = nullptr;
            GVariant* payload = nullptr;
            guint32 timestamp = 0;
            // Clicks are collected while the events are read and acted on after the reply. Unknown
            // ids go into the error list, so one bad event does not stop the others.
            std::vector<int> clicks;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &timestamp)) {
                if (!self->valid(id)) {
                    g_variant_builder_add(&errors, "i", id);
                } else if (std::string(event) == "clicked") {
                    clicks.push_back(id);
                }
                // "v" hands out a new reference on each round, unlike the borrowed "&s", so it
                // must be released each time.
                g_variant_unref(payload);
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
            for (const int click : clicks) {
                self->clicked(click);
            }
        } else if (name == "AboutToShow") {
            // The host never needs to fetch the menu again before showing it, because update()
            // announces changes through LayoutUpdated.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (name == "AboutToShowGroup") {
            // Two empty arrays: no menu needs an update and no id is reported as wrong. The
            // element type is given explicitly, since an empty array has no child to take it from.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                            g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "unknown method");
        }
    }

    // The answers are constants, so the item pointer is not needed.
    static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                      GError**, gpointer)
    {
        const std::string name = property;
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

    // Owned by the item and shared with no other icon; the destructor closes it.
    GDBusConnection* connection_;
    TrayView view_;
    TrayCallbacks callbacks_;
    int serial_;
    std::string name_;
    guint item_object_ = 0;
    guint menu_object_ = 0;
    // Number of the current menu layout; it moves only when the menu changes, not with the title
    // or the icon.
    guint32 revision_ = 1;
    // Indexed by dbusmenu id, with null in slot 0 for the root. The entries are borrowed, not
    // copied.
    std::vector<const MenuEntry*> by_id_;
    // Full path of the file on disk, empty when there is none.
    std::string icon_file_;
    std::string icon_name_;
    int icon_generation_ = 0;
};

// GTK marks the GtkStatusIcon calls as deprecated; the warnings are silenced for this class alone.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// The same icon in an XEmbed tray (freedesktop system tray), through GtkStatusIcon, which GTK 3
// still carries for exactly this.
class XembedIcon {
public:
    // The handlers get this as their data, so the object must not move, which is why copying is
    // deleted. The closing update() fills in the image and makes the icon visible.
    XembedIcon(const TrayView& view, const TrayCallbacks& callbacks) : callbacks_(callbacks)
    {
        icon_ = gtk_status_icon_new();
        g_signal_connect(icon_, "activate", G_CALLBACK(&XembedIcon::on_activate), this);
        g_signal_connect(icon_, "popup-menu", G_CALLBACK(&XembedIcon::on_popup_menu), this);
        g_signal_connect(icon_, "button-press-event", G_CALLBACK(&XembedIcon::on_button), this);
        update(view);
    }

    ~XembedIcon()
    {
        // Hidden first, so it leaves the tray at once. The handlers are then disconnected before
        // the reference is dropped, because GTK could keep the object alive longer and call into a
        // destroyed XembedIcon.
        gtk_status_icon_set_visible(icon_, FALSE);
        g_signal_handlers_disconnect_by_data(icon_, this);
        g_object_unref(icon_);
    }

    XembedIcon(const XembedIcon&) = delete;
    XembedIcon& operator=(const XembedIcon&) = delete;

    // Applies the complete view each time, without comparing: these are local setters, not
    // messages to hosts as in SniItem.
    void update(const TrayView& view)
    {
        view_ = view;
        if (view_.icon) {
            // An XEmbed tray sizes its slot from the image: a tiny image would make a tiny target.
            GdkPixbuf* pixbuf = pixbuf_fitting(*view_.icon, 48, true);
            gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
            // The status icon keeps its own reference to the pixbuf.
            g_object_unref(pixbuf);
        } else {
            // A generic themed icon keeps the slot visible and clickable when the view has no
            // image.
            gtk_status_icon_set_from_icon_name(icon_, "application-x-executable");
        }
        // Null removes the tooltip, whereas an empty string would be set as one.
        gtk_status_icon_set_tooltip_text(icon_, view_.tooltip.empty() ? nullptr : view_.tooltip.c_str());
        gtk_status_icon_set_title(icon_, view_.title.c_str());
        gtk_status_icon_set_name(icon_, view_.id.c_str());
        gtk_status_icon_set_visible(icon_, TRUE);
    }

private:
    // Opens the menu at the pointer, in root window coordinates. The menu is built anew from the
    // current view each time, so there is no widget to keep in step with update().
    void popup_menu()
    {
        if (!view_.menu) {
            return;
        }
        GtkWidget* menu = build_gtk_menu(*view_.menu, callbacks_.on_menu_activate, nullptr);
        GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(root)));
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        popup_menu_at(menu, root, x, y);
    }

    static void on_activate(GtkStatusIcon*, gpointer data)
    {
        auto* self = static_cast<XembedIcon*>(data);
        if (self->view_.menu_on_left_click && self->view_.menu) {
            self->popup_menu();
        }
        self->click(TrayButton::left);
    }

    static void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) { static_cast<XembedIcon*>(data)->popup_menu(); }

    // Handles only the middle button. FALSE for the others lets GTK go on and raise "activate" and
    // "popup-menu" for them. Testing for GDK_BUTTON_PRESS leaves out the extra events GDK sends
    // for double and triple clicks.
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        if (event->type == GDK_BUTTON_PRESS && event->button == 2) {
            static_cast<XembedIcon*>(data)->click(TrayButton::middle);
            return TRUE;
        }
        return FALSE;
    }

    // The "activate" signal has no coordinates, so the pointer position is read here, right away:
    // by the time the deferred callback runs, the pointer may have moved.
    void click(TrayButton button)
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        later([on_click = callbacks_.on_click, button, x, y] {
            if (on_click) {
                on_click(button, x, y);
            }
        });
    }

    GtkStatusIcon* icon_ = nullptr;
    TrayView view_;
    TrayCallbacks callbacks_;
};

G_GNUC_END_IGNORE_DEPRECATIONS

class LinuxTrayIcon : public TrayIcon {
public:
    LinuxTrayIcon(GDBusConnection* session, const TrayView& view, TrayCallbacks callbacks, int serial)
        : view_(view), callbacks_(std::move(callbacks)), serial_(serial)
    {
        // Without a session bus there can be no watcher, so the question is settled at once and
        // show() goes to the XEmbed icon. With a bus, nothing is shown until the first watcher
        // callback, which avoids an XEmbed icon that would be replaced a moment later.
        if (session == nullptr) {
            watcher_known_ = true;
            show();
            return;
        }
        // Called once soon with the current state, then on every change.
        watch_ = g_bus_watch_name_on_connection(session, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &LinuxTrayIcon::on_watcher_appeared,
                                                &LinuxTrayIcon::on_watcher_vanished, this, nullptr);
    }

    ~LinuxTrayIcon() override
    {
        // The watch holds this as its data and must end before the members are destroyed. It is 0
        // when there was no session bus.
        if (watch_ != 0) {
            g_bus_unwatch_name(watch_);
        }
    }

    LinuxTrayIcon(const LinuxTrayIcon&) = delete;
    LinuxTrayIcon& operator=(const LinuxTrayIcon&) = delete;

    // Before the watcher's state is known this only stores the view; the first callback then shows
    // the latest one.
    void update(const TrayView& view) override
    {
        view_ = view;
        show();
    }

private:
    // Brings the icons in line with view_, watcher_known_ and watcher_, and is called after a
    // change to any of them. On return at most one of sni_ and xembed_ is set, so the user does
    // not see the icon twice.
    void show()
    {
        // Hiding destroys the icon instead of changing its status, so showing it again creates a
        // new one.
        if (!watcher_known_ || !view_.visible) {
            sni_.reset();
            xembed_.reset();
            return;
        }
        if (watcher_) {
            xembed_.reset();
            // An existing item is updated in place, so hosts keep it where it is and receive only
            // the signals for what changed.
            if (sni_) {
                sni_->update(view_);
                return;
            }
            // If this fails, control falls through to the XEmbed branch. Since sni_ stays empty,
            // the next show() tries again while the watcher is there.
            auto item = SniItem::start(view_, callbacks_, serial_);
            if (item) {
                sni_ = std::move(item).value();
                return;
            }
            // No usable bus after all: the XEmbed tray is still worth a try.
        }
        // Reached without a watcher or after a failed start. An item left from a watcher that
        // vanished is closed here.
        sni_.reset();
        if (xembed_) {
            xembed_->update(view_);
        } else {
            xembed_ = std::make_unique<XembedIcon>(view_, callbacks_);
        }
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
    {
        auto* self = static_cast<LinuxTrayIcon*>(data);
        self->watcher_known_ = true;
        self->watcher_ = true;
        // A watcher that restarted has forgotten us: register again.
        self->sni_.reset();
        // Builds a new item with a new connection, and removes an XEmbed icon that stood in until
        // now.
        self->show();
    }

    // Also serves as the first callback when no watcher is running, which is when the XEmbed icon
    // first appears.
    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data)
    {
        auto* self = static_cast<LinuxTrayIcon*>(data);
        self->watcher_known_ = true;
        self->watcher_ = false;
        self->show();
    }

    TrayView view_;
    TrayCallbacks callbacks_;
    // Stays the same for the life of this icon, so an item that is built again asks for the same
    // bus name.
    int serial_;
    guint watch_ = 0;
    // False until the bus has answered for the first time; it keeps "no watcher" apart from "not
    // known yet".
    bool watcher_known_ = false;
    bool watcher_ = false;
    std::unique_ptr<SniItem> sni_;
    std::unique_ptr<XembedIcon> xembed_;
};

}  // namespace

LinuxTrayHost::LinuxTrayHost() = default;

LinuxTrayHost::~LinuxTrayHost()
{
    // Accepts null, which is the state when no bus was found or no icon was ever created.
    g_clear_object(&session_);
}

Result<std::unique_ptr<TrayIcon>> LinuxTrayHost::create(const TrayView& view, TrayCallbacks callbacks)
{
    // Only a bus that is already there: GIO would otherwise start one of its own for the display.
    if (session_ == nullptr && !looked_for_session_) {
        // Set before the attempt, so a failed search is not repeated for each new icon; later
        // icons then go straight to XEmbed.
        looked_for_session_ = true;
        // A variable that is set but empty counts as absent. The socket in the runtime folder,
        // such as /run/user/1000/bus, is then the second sign of a running bus.
        const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string runtime_bus = std::string(g_get_user_runtime_dir()) + "/bus";
        if ((address != nullptr && *address != '\0') || g_file_test(runtime_bus.c_str(), G_FILE_TEST_EXISTS)) {
            // The error is not collected: a null session is a valid outcome and leads to the
            // XEmbed icon. This shared connection serves only to watch for the watcher; items open
            // their own.
            session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        }
        if (session_ != nullptr) {
            // A bus that goes away must not take the shell with it.
            g_dbus_connection_set_exit_on_close(session_, FALSE);
        }
    }
    // A missing bus or watcher is no error for the caller, since the icon deals with it itself.
    // The serial rises with each icon, which keeps bus names and icon file names apart within the
    // process.
    return std::unique_ptr<TrayIcon>(std::make_unique<LinuxTrayIcon>(session_, view, std::move(callbacks), next_serial_++));
}

}  // namespace varnel
