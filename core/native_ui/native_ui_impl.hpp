// SPDX-License-Identifier: MIT
#pragma once
// The inside of NativeUi, shared by its source files: native_ui.cpp (the parts held together, the
// operations' table, images, resources, clicks), native_ui_menus.cpp and native_ui_tray.cpp.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_ui/image_store.hpp"
#include "native_ui/menu_model.hpp"
#include "native_ui/native_ui.hpp"
#include "native_ui/page_handles.hpp"
#include "native_ui/tray_registry.hpp"

namespace varnel {

using NativeUiHandles = PageHandles<ImagePtr, MenuNodePtr, TrayPtr>;

// Joins the image store, the menu model, the tray registry and the page handles behind one set of
// operations, with the window label of the calling page as the key to what each page owns. An
// operation usually turns a handle into a shared object, reads or changes it through its part, and
// calls refresh() if a menu on show could look different. The platform reports choices through
// callbacks set in the constructor, which lead to activate() and tray_clicked(). Those callbacks
// and the table's entries hold a plain pointer to this object, so it must stay in place while they
// can run.
class NativeUi::Impl {
public:
    // The tray callbacks capture `this` before handles_ and window_menus_ exist, so they may run
    // only after construction. The one for tray menus passes an empty window, which makes
    // activate() fall back to the node's owner.
    Impl(WindowSystem& windows, ImageDecoder& decoder, MenuPresenter& menus, TrayHost& trays, SendToPage send,
         NativeUiLimits limits)
        : windows_(windows), menus_(menus), send_(std::move(send)), limits_(limits),
          images_(decoder, ImageLimits{limits.image_bytes_per_page, limits.image_file_bytes, limits.image_side}),
          model_(MenuLimits{limits.menu_nodes_per_page, limits.menu_children, limits.menu_depth, limits.text_length}),
          trays_(trays, limits.trays_per_page, [this](const TrayEntry& t, TrayButton b, std::int32_t x,
                                                       std::int32_t y) { tray_clicked(t, b, x, y); },
                 [this](std::uint64_t node) { activate(node, ""); }),
          handles_(limits.handles_per_page)
    {
        // Set in the body, when every member is ready for a click.
        menus_.set_on_activate([this](std::uint64_t node, std::string_view window) { activate(node, window); });
    }

    // The presenter is only referenced and can outlive this object, so the callback that points
    // here is taken away first.
    ~Impl() { menus_.set_on_activate({}); }

    // A copy would share the presenter's single callback, which points at one object only.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void add_ops(CommandTable& table);

    void page_gone(std::string_view window);

private:
    using Op = CommandResult (Impl::*)(std::string_view caller, const Json& args);

    // ---------------------------------------------------------------- images (native_ui.cpp)

    CommandResult image_new(std::string_view caller, const Json& args);
    CommandResult image_from_bytes(std::string_view caller, const Json& args);
    CommandResult image_from_path(std::string_view caller, const Json& args);
    CommandResult image_rgba(std::string_view caller, const Json& args);
    CommandResult image_size(std::string_view caller, const Json& args);
    // Takes the store's result unopened, so the operations that make images need no error handling
    // of their own.
    CommandResult image_handle(std::string_view caller, Result<ImagePtr> image);

    // ---------------------------------------------------------------- menus (native_ui_menus.cpp)

    MenuLookups lookups(std::string_view caller);
    CommandResult menu_new(std::string_view caller, const Json& args);
    CommandResult menu_default(std::string_view caller, const Json&);
    CommandResult menu_append(std::string_view caller, const Json& args);
    CommandResult menu_prepend(std::string_view caller, const Json& args);
    CommandResult menu_insert(std::string_view caller, const Json& args);
    // At `position`, or at the end when it is negative.
    CommandResult add_items(std::string_view caller, const Json& args, std::int64_t position);
    CommandResult menu_remove(std::string_view caller, const Json& args);
    CommandResult menu_remove_at(std::string_view caller, const Json& args);
    CommandResult menu_items(std::string_view caller, const Json& args);
    CommandResult menu_get(std::string_view caller, const Json& args);
    CommandResult menu_popup(std::string_view caller, const Json& args);
    CommandResult menu_set_as_window_menu(std::string_view caller, const Json& args);
    // Sets the menu on the windows that exist at the time of the call; one opened later does not
    // get it from here.
    CommandResult menu_set_as_app_menu(std::string_view caller, const Json& args);
    // Menus of the macOS application menu bar: accepted and without effect elsewhere.
    CommandResult menu_macos_only(std::string_view caller, const Json& args);
    CommandResult menu_text(std::string_view caller, const Json& args);
    CommandResult menu_set_text(std::string_view caller, const Json& args);
    CommandResult menu_is_enabled(std::string_view caller, const Json& args);
    CommandResult menu_set_enabled(std::string_view caller, const Json& args);
    CommandResult menu_is_checked(std::string_view caller, const Json& args);
    CommandResult menu_set_checked(std::string_view caller, const Json& args);
    // A yes-or-no field of a menu node, for nodes of `only` that kind when given.
    CommandResult node_flag(std::string_view caller, const Json& args, bool MenuNode::*flag,
                            std::optional<NodeKind> only);
    // `name` is the argument that holds the new value and `flag` the field it goes to; the caller
    // has to pass a matching pair.
    CommandResult set_node_flag(std::string_view caller, const Json& args, bool MenuNode::*flag, const char* name,
                                std::optional<NodeKind> only);
    CommandResult menu_set_accelerator(std::string_view caller, const Json& args);
    CommandResult menu_set_icon(std::string_view caller, const Json& args);
    // Gives the page a handle for the node, with its id and kind. This can fail, so callers return
    // its result as it is.
    CommandResult node_handle(std::string_view caller, const MenuNodePtr& node);
    Result<MenuNodePtr> find_node(std::string_view caller, const Json& args, std::optional<NodeKind> only = std::nullopt);
    Result<MenuNodePtr> find_container(std::string_view caller, const Json& args);
    // The window named by "label", or the caller's own when there is none; an error if no such
    // window is open.
    Result<std::string> target_window(std::string_view caller, const Json& args);
    CommandResult set_window_menu(std::string_view caller, const std::string& window, const MenuNodePtr& menu);

    // ---------------------------------------------------------------- menus on show, clicks (native_ui.cpp)

    // Menus on show follow every change of what they hold.
    void refresh();
    // `key` is MenuNode::key, not a page's handle: it is the number the platform was given for the
    // entry.
    void activate(std::uint64_t key, std::string_view window);
    // `label` is the window the role acts on.
    void run_role(const std::string& role, std::string_view label);

    // ---------------------------------------------------------------- tray (native_ui_tray.cpp)

    std::vector<ArgSpec> tray_options() const;
    // Keys that are present set their value; null clears it.
    Result<void> apply_tray_options(std::string_view caller, TrayEntry& tray, const Json& args);
    CommandResult tray_new(std::string_view caller, const Json& args);
    CommandResult tray_get_by_id(std::string_view caller, const Json& args);
    CommandResult tray_remove_by_id(std::string_view caller, const Json& args);
    // Every tray.set_* operation: the keys it declares, and any other option given with them.
    CommandResult tray_set(std::string_view caller, const Json& args);
    void tray_clicked(const TrayEntry& tray, TrayButton button, std::int32_t x, std::int32_t y);

    // ---------------------------------------------------------------- resources (native_ui.cpp)

    CommandResult resources_close(std::string_view caller, const Json& args);

    // What refresh() needs to render a window's menu again, and page_gone() to know whose it is.
    struct WindowMenu {
        // The page that set the menu, which can differ from the window in the map's key.
        std::string owner;
        // A shared reference: the menu stays on show after the page closes its handle to it.
        MenuNodePtr menu;
    };

    // The window system and the presenter are held by reference, so both must outlive this object.
    WindowSystem& windows_;
    MenuPresenter& menus_;
    SendToPage send_;
    NativeUiLimits limits_;
    // Members are destroyed in reverse order, so window_menus_ and handles_ let go of their nodes
    // and images before the model and the image store are destroyed.
    ImageStore images_;
    MenuModel model_;
    TrayRegistry trays_;
    NativeUiHandles handles_;
    // Keyed by window label, one menu for each window. Only menus the platform has accepted are
    // entered.
    std::map<std::string, WindowMenu, std::less<>> window_menus_;
};

}  // namespace varnel
