// SPDX-License-Identifier: MIT
// The menu operations: menus made from options, changed, shown as pop-ups and menu bars.
#include "native_ui/native_ui_impl.hpp"

#include <algorithm>
#include <utility>

#include "bridge/path_ops.hpp"

namespace varnel {

// Carries out the menu operations that pages call. Most follow one path: find the node behind
// "rid", check its kind, let MenuModel read or change the tree, then call refresh() so that menus
// on show match. Errors return before the refresh, and lookups that find nothing answer null
// instead. Nodes go back to the page through node_handle(). Window menus are remembered in
// window_menus_ for later refreshes, while a pop-up is rendered once and forgotten.
MenuLookups NativeUi::Impl::lookups(std::string_view caller)
{
    // Both functions keep `caller` as a view and `this` as a plain pointer, so the result is for
    // use within the current call and must not be stored.
    return MenuLookups{
        .node = [this, caller](const Json& item) {
            return handles_.find<MenuNodePtr>(caller, item, "rid", "menu item");
        },
        .image = [this, caller](const Json& options, std::string_view key) {
            return handles_.find_optional<ImagePtr>(caller, options, key, "image");
        },
    };
}

CommandResult NativeUi::Impl::menu_new(std::string_view caller, const Json& args)
{
    static const std::map<std::string, NodeKind, std::less<>> kinds = {
        {"menu", NodeKind::menu}, {"submenu", NodeKind::submenu}, {"item", NodeKind::item},
        {"check", NodeKind::check}, {"separator", NodeKind::separator}};
    // at() throws on an unknown name, so this map has to hold every name in kNodeKinds, the list
    // the "kind" argument is checked against. Without a kind the page gets a menu.
    const NodeKind kind = kinds.at(string_arg(args, "kind").value_or("menu"));
    // The whole argument object goes to the model as the node's options, so id, text, items and
    // the rest are parsed and checked there.
    auto node = model_.create(caller, kind, args, lookups(caller));
    if (!node) {
        return make_error(node.error());
    }
    return node_handle(caller, *node);
}

CommandResult NativeUi::Impl::menu_default(std::string_view caller, const Json&)
{
    auto node = model_.create_default(caller);
    if (!node) {
        return make_error(node.error());
    }
    return node_handle(caller, *node);
}

CommandResult NativeUi::Impl::menu_append(std::string_view caller, const Json& args)
{
    // -1 cannot come from a page, whose positions start at 0, so it is free to mean the end.
    return add_items(caller, args, -1);
}

CommandResult NativeUi::Impl::menu_prepend(std::string_view caller, const Json& args)
{
    return add_items(caller, args, 0);
}

CommandResult NativeUi::Impl::menu_insert(std::string_view caller, const Json& args)
{
    return add_items(caller, args, args.at("position").get<std::int64_t>());
}

// At `position`, or at the end when it is negative.
CommandResult NativeUi::Impl::add_items(std::string_view caller, const Json& args, std::int64_t position)
{
    // Only a menu or submenu can take items; any other kind is refused before the items are looked
    // at.
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    MenuNode& parent = **menu;
    // Appending to a menu with three children gives 3, one past the last. A position from the page
    // goes to the model as it is.
    const std::size_t at = position < 0 ? parent.children.size() : static_cast<std::size_t>(position);
    // The model checks all the items before it builds any, so a refusal leaves the tree as it was
    // and needs no refresh.
    if (auto added = model_.insert(caller, parent, at, args.at("items"), lookups(caller)); !added) {
        return make_error(added.error());
    }
    refresh();
    return Json(nullptr);
}

CommandResult NativeUi::Impl::menu_remove(std::string_view caller, const Json& args)
{
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    // Two handles are in play: "rid" is the menu and "item" the node to take out of it.
    auto item = handles_.find<MenuNodePtr>(caller, args, "item", "menu item");
    if (!item) {
        return make_error(item.error());
    }
    if (auto removed = MenuModel::remove(**menu, *item); !removed) {
        return make_error(removed.error());
    }
    // The handle to the item is left open, so the page can still use the node and insert it again.
    refresh();
    return Json(nullptr);
}

CommandResult NativeUi::Impl::menu_remove_at(std::string_view caller, const Json& args)
{
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    // A position past the end gives null, which the page receives as null and not as an error.
    // Nothing changed, so there is no refresh.
    auto node = MenuModel::remove_at(**menu, args.at("position").get<std::size_t>());
    if (!node) {
        return Json(nullptr);
    }
    refresh();
    // The local pointer keeps the removed node alive until the page's new handle holds it.
    return node_handle(caller, node);
}

CommandResult NativeUi::Impl::menu_items(std::string_view caller, const Json& args)
{
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    Json out = Json::array();
    // Direct children only, in menu order. A submenu appears as one entry, and its own items are
    // listed by calling again with its handle. An empty menu gives an empty array.
    for (const auto& child : (*menu)->children) {
        auto handle = node_handle(caller, child);
        if (!handle) {
            return handle;
        }
        out.push_back(std::move(handle).value());
    }
    return out;
}

CommandResult NativeUi::Impl::menu_get(std::string_view caller, const Json& args)
{
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    // The search goes into submenus too, depth first, so if an id occurs twice the first one met
    // on that walk is returned.
    if (auto found = MenuModel::find_by_id(**menu, args.at("id").get_ref<const std::string&>())) {
        return node_handle(caller, found);
    }
    return Json(nullptr);
}

CommandResult NativeUi::Impl::menu_popup(std::string_view caller, const Json& args)
{
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    auto window = target_window(caller, args);
    if (!window) {
        return make_error(window.error());
    }
    // Stays empty when "at" is missing or null, which leaves the place of the pop-up to the
    // presenter.
    std::optional<MenuPoint> at;
    if (const auto it = args.find("at"); it != args.end() && !it->is_null()) {
        at = MenuPoint{it->at("x").get<double>(), it->at("y").get<double>()};
    }
    // The entries are a snapshot: a later change to the menu is seen only when it is popped up
    // again. The keys in them still lead a click back to the live nodes.
    if (auto shown = menus_.popup(*window, MenuModel::render(**menu), at); !shown) {
        return make_error(shown.error());
    }
    return Json(nullptr);
}

CommandResult NativeUi::Impl::menu_set_as_window_menu(std::string_view caller, const Json& args)
{
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    auto window = target_window(caller, args);
    if (!window) {
        return make_error(window.error());
    }
    return set_window_menu(caller, *window, *menu);
}

CommandResult NativeUi::Impl::menu_set_as_app_menu(std::string_view caller, const Json& args)
{
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    // Off macOS the application menu is every window's menu bar.
    for (Window* window : windows_.windows()) {
        // The caller becomes the owner of every entry, so the menu leaves all these windows when
        // its page goes. The loop ends at the first window that fails, and those before it already
        // have the menu.
        if (auto set = set_window_menu(caller, window->label(), *menu); !set) {
            return set;
        }
    }
    return Json(nullptr);
}

// Menus of the macOS application menu bar: accepted and without effect elsewhere.
CommandResult NativeUi::Impl::menu_macos_only(std::string_view caller, const Json& args)
{
    // The handle is still checked, so a wrong one gives the same error as in the other menu
    // operations.
    auto menu = find_container(caller, args);
    if (!menu) {
        return make_error(menu.error());
    }
    return Json(nullptr);
}

CommandResult NativeUi::Impl::menu_text(std::string_view caller, const Json& args)
{
    auto node = find_node(caller, args);
    if (!node) {
        return make_error(node.error());
    }
    return Json((*node)->text);
}

CommandResult NativeUi::Impl::menu_set_text(std::string_view caller, const Json& args)
{
    // No kind is asked for, so this works on any node, containers included.
    auto node = find_node(caller, args);
    if (!node) {
        return make_error(node.error());
    }
    (*node)->text = args.at("text").get<std::string>();
    refresh();
    return Json(nullptr);
}

CommandResult NativeUi::Impl::menu_is_enabled(std::string_view caller, const Json& args)
{
    return node_flag(caller, args, &MenuNode::enabled, std::nullopt);
}

CommandResult NativeUi::Impl::menu_set_enabled(std::string_view caller, const Json& args)
{
    return set_node_flag(caller, args, &MenuNode::enabled, "enabled", std::nullopt);
}

CommandResult NativeUi::Impl::menu_is_checked(std::string_view caller, const Json& args)
{
    // Asks for a check item, so the handle of a plain item gives an error and not false.
    return node_flag(caller, args, &MenuNode::checked, NodeKind::check);
}

CommandResult NativeUi::Impl::menu_set_checked(std::string_view caller, const Json& args)
{
    return set_node_flag(caller, args, &MenuNode::checked, "checked", NodeKind::check);
}

// A yes-or-no field of a menu node, for nodes of `only` that kind when given.
CommandResult NativeUi::Impl::node_flag(std::string_view caller, const Json& args, bool MenuNode::*flag,
                        std::optional<NodeKind> only)
{
    auto node = find_node(caller, args, only);
    if (!node) {
        return make_error(node.error());
    }
    // The member pointer picks the field: menu.is_enabled reads `enabled` and menu.is_checked
    // reads `checked` through this same line.
    return Json((**node).*flag);
}

CommandResult NativeUi::Impl::set_node_flag(std::string_view caller, const Json& args, bool MenuNode::*flag, const char* name,
                            std::optional<NodeKind> only)
{
    auto node = find_node(caller, args, only);
    if (!node) {
        return make_error(node.error());
    }
    (**node).*flag = args.at(name).get<bool>();
    refresh();
    return Json(nullptr);
}

CommandResult NativeUi::Impl::menu_set_accelerator(std::string_view caller, const Json& args)
{
    auto node = find_node(caller, args);
    if (!node) {
        return make_error(node.error());
    }
    // The kind of node and the form of the accelerator are judged by the model, which is why
    // find_node() is called without a kind.
    if (auto set = MenuModel::set_accelerator(**node, string_arg(args, "accelerator")); !set) {
        return make_error(set.error());
    }
    refresh();
    return Json(nullptr);
}

CommandResult NativeUi::Impl::menu_set_icon(std::string_view caller, const Json& args)
{
    auto node = find_node(caller, args);
    // Looked up before anything is changed, so a bad icon handle leaves the old icon in place. If
    // both handles are wrong, the error for the node is the one reported.
    auto icon = handles_.find_optional<ImagePtr>(caller, args, "icon", "image");
    if (!node || !icon) {
        return make_error(!node ? node.error() : icon.error());
    }
    (*node)->icon = *icon;
    refresh();
    return Json(nullptr);
}

CommandResult NativeUi::Impl::node_handle(std::string_view caller, const MenuNodePtr& node)
{
    auto rid = handles_.add(caller, node);
    if (!rid) {
        return make_error(rid.error());
    }
    return Json{{"rid", *rid}, {"id", node->id}, {"kind", kind_name(node->kind)}};
}

// Finds the node behind "rid" among the caller's handles. With `only` set, another kind is an
// error that names both kinds, as when a separator is given to menu.set_checked.
Result<MenuNodePtr> NativeUi::Impl::find_node(std::string_view caller, const Json& args, std::optional<NodeKind> only)
{
    auto node = handles_.find<MenuNodePtr>(caller, args, "rid", "menu item");
    if (node && only && (*node)->kind != *only) {
        return make_error("handle is a " + std::string(kind_name((*node)->kind)) + ", not a " + kind_name(*only));
    }
    return node;
}

// Like find_node(), but accepts two kinds, menu and submenu, so callers can use `children` without
// asking again.
Result<MenuNodePtr> NativeUi::Impl::find_container(std::string_view caller, const Json& args)
{
    auto node = handles_.find<MenuNodePtr>(caller, args, "rid", "menu");
    if (node && !(*node)->is_container()) {
        return make_error("handle is a " + std::string(kind_name((*node)->kind)) + ", not a menu or submenu");
    }
    return node;
}

Result<std::string> NativeUi::Impl::target_window(std::string_view caller, const Json& args)
{
    // A page's label is also the name of its window, so the caller serves as the default.
    std::string name = string_arg(args, "label").value_or(std::string(caller));
    if (windows_.window(name) == nullptr) {
        return make_error("window not found");
    }
    return name;
}

CommandResult NativeUi::Impl::set_window_menu(std::string_view caller, const std::string& window, const MenuNodePtr& menu)
{
    // The platform comes first: if it refuses, window_menus_ keeps the earlier entry and refresh()
    // goes on rendering that one.
    if (auto set = menus_.set_window_menu(window, MenuModel::render(*menu)); !set) {
        return make_error(set.error());
    }
    // Replaces any entry for this window, owner included. If "settings" had a menu from its own
    // page and "main" now sets one, the end of the page in "settings" no longer takes the menu
    // away, but the end of the one in "main" does.
    window_menus_[window] = WindowMenu{std::string(caller), menu};
    return Json(nullptr);
}

}  // namespace varnel
