// SPDX-License-Identifier: MIT
#include "native_ui/native_ui.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/path_ops.hpp"
#include "native_ui/base64.hpp"
#include "native_ui/image_store.hpp"
#include "native_ui/menu_model.hpp"
#include "native_ui/page_handles.hpp"
#include "native_ui/tray_registry.hpp"

namespace varnel {

namespace {

using Handles = PageHandles<ImagePtr, MenuNodePtr, TrayPtr>;

const std::vector<std::string> kNodeKinds = {"menu", "submenu", "item", "check", "separator"};

// `first`, then those of `rest` whose keys `first` does not already declare.
std::vector<ArgSpec> with(std::vector<ArgSpec> first, const std::vector<ArgSpec>& rest)
{
    for (const auto& spec : rest) {
        if (std::none_of(first.begin(), first.end(), [&](const ArgSpec& s) { return s.key == spec.key; })) {
            first.push_back(spec);
        }
    }
    return first;
}

}  // namespace

class NativeUi::Impl {
public:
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
        menus_.set_on_activate([this](std::uint64_t node, std::string_view window) { activate(node, window); });
    }

    ~Impl() { menus_.set_on_activate({}); }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void add_ops(CommandTable& table);

    void page_gone(std::string_view window)
    {
        handles_.release_owner(window);
        trays_.release_owner(window);
        for (auto it = window_menus_.begin(); it != window_menus_.end();) {
            if (it->second.owner == window) {
                (void)menus_.set_window_menu(it->first, std::nullopt);
                it = window_menus_.erase(it);
            } else {
                ++it;
            }
        }
        images_.release_owner(window);
        model_.release_owner(window);
    }

private:
    using Op = CommandResult (Impl::*)(std::string_view caller, const Json& args);

    // ---------------------------------------------------------------- images

    CommandResult image_new(std::string_view caller, const Json& args)
    {
        return image_handle(caller, images_.from_rgba(caller, args.at("width").get<std::uint32_t>(),
                                                      args.at("height").get<std::uint32_t>(),
                                                      args.at("rgba").get<std::string>()));
    }

    CommandResult image_from_bytes(std::string_view caller, const Json& args)
    {
        return image_handle(caller, images_.from_bytes(caller, args.at("bytes").get<std::string>()));
    }

    CommandResult image_from_path(std::string_view caller, const Json& args)
    {
        return image_handle(caller, images_.from_path(caller, args.at("path").get<std::string>()));
    }

    CommandResult image_rgba(std::string_view caller, const Json& args)
    {
        auto image = handles_.find<ImagePtr>(caller, args, "rid", "image");
        if (!image) {
            return make_error(image.error());
        }
        return Json(base64_encode((*image)->rgba));
    }

    CommandResult image_size(std::string_view caller, const Json& args)
    {
        auto image = handles_.find<ImagePtr>(caller, args, "rid", "image");
        if (!image) {
            return make_error(image.error());
        }
        return size_json(**image);
    }

    CommandResult image_handle(std::string_view caller, Result<ImagePtr> image)
    {
        if (!image) {
            return make_error(image.error());
        }
        Json size = size_json(**image);
        auto rid = handles_.add(caller, *image);
        if (!rid) {
            return make_error(rid.error());
        }
        size["rid"] = *rid;
        return size;
    }

    // ---------------------------------------------------------------- menus

    MenuLookups lookups(std::string_view caller)
    {
        return MenuLookups{
            .node = [this, caller](const Json& item) {
                return handles_.find<MenuNodePtr>(caller, item, "rid", "menu item");
            },
            .image = [this, caller](const Json& options, std::string_view key) {
                return handles_.find_optional<ImagePtr>(caller, options, key, "image");
            },
        };
    }

    CommandResult menu_new(std::string_view caller, const Json& args)
    {
        static const std::map<std::string, NodeKind, std::less<>> kinds = {
            {"menu", NodeKind::menu}, {"submenu", NodeKind::submenu}, {"item", NodeKind::item},
            {"check", NodeKind::check}, {"separator", NodeKind::separator}};
        const NodeKind kind = kinds.at(string_arg(args, "kind").value_or("menu"));
        auto node = model_.create(caller, kind, args, lookups(caller));
        if (!node) {
            return make_error(node.error());
        }
        return node_handle(caller, *node);
    }

    CommandResult menu_default(std::string_view caller, const Json&)
    {
        auto node = model_.create_default(caller);
        if (!node) {
            return make_error(node.error());
        }
        return node_handle(caller, *node);
    }

    CommandResult menu_append(std::string_view caller, const Json& args) { return add_items(caller, args, -1); }
    CommandResult menu_prepend(std::string_view caller, const Json& args) { return add_items(caller, args, 0); }
    CommandResult menu_insert(std::string_view caller, const Json& args)
    {
        return add_items(caller, args, args.at("position").get<std::int64_t>());
    }

    // At `position`, or at the end when it is negative.
    CommandResult add_items(std::string_view caller, const Json& args, std::int64_t position)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        MenuNode& parent = **menu;
        const std::size_t at = position < 0 ? parent.children.size() : static_cast<std::size_t>(position);
        if (auto added = model_.insert(caller, parent, at, args.at("items"), lookups(caller)); !added) {
            return make_error(added.error());
        }
        refresh();
        return Json(nullptr);
    }

    CommandResult menu_remove(std::string_view caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        auto item = handles_.find<MenuNodePtr>(caller, args, "item", "menu item");
        if (!item) {
            return make_error(item.error());
        }
        if (auto removed = MenuModel::remove(**menu, *item); !removed) {
            return make_error(removed.error());
        }
        refresh();
        return Json(nullptr);
    }

    CommandResult menu_remove_at(std::string_view caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        auto node = MenuModel::remove_at(**menu, args.at("position").get<std::size_t>());
        if (!node) {
            return Json(nullptr);
        }
        refresh();
        return node_handle(caller, node);
    }

    CommandResult menu_items(std::string_view caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        Json out = Json::array();
        for (const auto& child : (*menu)->children) {
            auto handle = node_handle(caller, child);
            if (!handle) {
                return handle;
            }
            out.push_back(std::move(handle).value());
        }
        return out;
    }

    CommandResult menu_get(std::string_view caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        if (auto found = MenuModel::find_by_id(**menu, args.at("id").get_ref<const std::string&>())) {
            return node_handle(caller, found);
        }
        return Json(nullptr);
    }

    CommandResult menu_popup(std::string_view caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        auto window = target_window(caller, args);
        if (!window) {
            return make_error(window.error());
        }
        std::optional<MenuPoint> at;
        if (const auto it = args.find("at"); it != args.end() && !it->is_null()) {
            at = MenuPoint{it->at("x").get<double>(), it->at("y").get<double>()};
        }
        if (auto shown = menus_.popup(*window, MenuModel::render(**menu), at); !shown) {
            return make_error(shown.error());
        }
        return Json(nullptr);
    }

    CommandResult menu_set_as_window_menu(std::string_view caller, const Json& args)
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

    CommandResult menu_set_as_app_menu(std::string_view caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        // Off macOS the application menu is every window's menu bar.
        for (Window* window : windows_.windows()) {
            if (auto set = set_window_menu(caller, window->label(), *menu); !set) {
                return set;
            }
        }
        return Json(nullptr);
    }

    // Menus of the macOS application menu bar: accepted and without effect elsewhere.
    CommandResult menu_macos_only(std::string_view caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        return Json(nullptr);
    }

    CommandResult menu_text(std::string_view caller, const Json& args)
    {
        auto node = find_node(caller, args);
        if (!node) {
            return make_error(node.error());
        }
        return Json((*node)->text);
    }

    CommandResult menu_set_text(std::string_view caller, const Json& args)
    {
        auto node = find_node(caller, args);
        if (!node) {
            return make_error(node.error());
        }
        (*node)->text = args.at("text").get<std::string>();
        refresh();
        return Json(nullptr);
    }

    CommandResult menu_is_enabled(std::string_view caller, const Json& args)
    {
        return node_flag(caller, args, &MenuNode::enabled, std::nullopt);
    }
    CommandResult menu_set_enabled(std::string_view caller, const Json& args)
    {
        return set_node_flag(caller, args, &MenuNode::enabled, "enabled", std::nullopt);
    }
    CommandResult menu_is_checked(std::string_view caller, const Json& args)
    {
        return node_flag(caller, args, &MenuNode::checked, NodeKind::check);
    }
    CommandResult menu_set_checked(std::string_view caller, const Json& args)
    {
        return set_node_flag(caller, args, &MenuNode::checked, "checked", NodeKind::check);
    }

    // A yes-or-no field of a menu node, for nodes of `only` that kind when given.
    CommandResult node_flag(std::string_view caller, const Json& args, bool MenuNode::*flag,
                            std::optional<NodeKind> only)
    {
        auto node = find_node(caller, args, only);
        if (!node) {
            return make_error(node.error());
        }
        return Json((**node).*flag);
    }

    CommandResult set_node_flag(std::string_view caller, const Json& args, bool MenuNode::*flag, const char* name,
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

    CommandResult menu_set_accelerator(std::string_view caller, const Json& args)
    {
        auto node = find_node(caller, args);
        if (!node) {
            return make_error(node.error());
        }
        if (auto set = MenuModel::set_accelerator(**node, string_arg(args, "accelerator")); !set) {
            return make_error(set.error());
        }
        refresh();
        return Json(nullptr);
    }

    CommandResult menu_set_icon(std::string_view caller, const Json& args)
    {
        auto node = find_node(caller, args);
        auto icon = handles_.find_optional<ImagePtr>(caller, args, "icon", "image");
        if (!node || !icon) {
            return make_error(!node ? node.error() : icon.error());
        }
        (*node)->icon = *icon;
        refresh();
        return Json(nullptr);
    }

    CommandResult node_handle(std::string_view caller, const MenuNodePtr& node)
    {
        auto rid = handles_.add(caller, node);
        if (!rid) {
            return make_error(rid.error());
        }
        return Json{{"rid", *rid}, {"id", node->id}, {"kind", kind_name(node->kind)}};
    }

    Result<MenuNodePtr> find_node(std::string_view caller, const Json& args, std::optional<NodeKind> only = std::nullopt)
    {
        auto node = handles_.find<MenuNodePtr>(caller, args, "rid", "menu item");
        if (node && only && (*node)->kind != *only) {
            return make_error("handle is a " + std::string(kind_name((*node)->kind)) + ", not a " + kind_name(*only));
        }
        return node;
    }

    Result<MenuNodePtr> find_container(std::string_view caller, const Json& args)
    {
        auto node = handles_.find<MenuNodePtr>(caller, args, "rid", "menu");
        if (node && !(*node)->is_container()) {
            return make_error("handle is a " + std::string(kind_name((*node)->kind)) + ", not a menu or submenu");
        }
        return node;
    }

    Result<std::string> target_window(std::string_view caller, const Json& args)
    {
        std::string name = string_arg(args, "label").value_or(std::string(caller));
        if (windows_.window(name) == nullptr) {
            return make_error("window not found");
        }
        return name;
    }

    CommandResult set_window_menu(std::string_view caller, const std::string& window, const MenuNodePtr& menu)
    {
        if (auto set = menus_.set_window_menu(window, MenuModel::render(*menu)); !set) {
            return make_error(set.error());
        }
        window_menus_[window] = WindowMenu{std::string(caller), menu};
        return Json(nullptr);
    }

    // Menus on show follow every change of what they hold.
    void refresh()
    {
        for (const auto& [window, shown] : window_menus_) {
            (void)menus_.set_window_menu(window, MenuModel::render(*shown.menu));
        }
        trays_.refresh_menus();
    }

    void activate(std::uint64_t key, std::string_view window)
    {
        auto node = model_.node(key);
        if (!node || !node->enabled) {
            return;
        }
        Json payload{{"id", node->id}};
        if (node->kind == NodeKind::check) {
            node->checked = !node->checked;
            payload["checked"] = node->checked;
            refresh();
        }
        const std::string owner = node->owner;
        const std::string role = node->role;
        send_(owner, "menu-click", payload);
        if (!role.empty()) {
            run_role(role, window.empty() ? std::string_view(owner) : window);
        }
    }

    void run_role(const std::string& role, std::string_view label)
    {
        Window* window = windows_.window(label);
        if (role == "quit") {
            windows_.exit(0);
        } else if (window == nullptr) {
            return;
        } else if (role == "close-window") {
            (void)window->close();
        } else if (role == "minimize") {
            (void)window->minimize();
        } else if (role == "maximize") {
            (void)window->toggle_maximize();
        } else {
            menus_.run_edit_command(label, role);
        }
    }

    // ---------------------------------------------------------------- tray

    std::vector<ArgSpec> tray_options() const
    {
        return {arg::optional(arg::string("title", limits_.text_length)),
                arg::optional(arg::string("tooltip", limits_.text_length)),
                arg::optional(arg::string("temp_dir_path", limits_.text_length)),
                arg::optional(arg::boolean("visible")),
                arg::optional(arg::boolean("menu_on_left_click")),
                arg::optional(arg::boolean("as_template")),
                arg::optional(arg::handle("icon")),
                arg::optional(arg::handle("menu"))};
    }

    // Keys that are present set their value; null clears it.
    Result<void> apply_tray_options(std::string_view caller, TrayEntry& tray, const Json& args)
    {
        auto icon = handles_.find_optional<ImagePtr>(caller, args, "icon", "image");
        if (!icon) {
            return make_error(icon.error());
        }
        auto menu = handles_.find_optional<MenuNodePtr>(caller, args, "menu", "menu");
        if (menu && *menu && !(*menu)->is_container()) {
            menu = make_error("tray menu: the handle is not a menu");
        }
        if (!menu) {
            return make_error(menu.error());
        }
        std::string temp_dir = tray.view.temp_dir;
        if (args.contains("temp_dir_path")) {
            temp_dir.clear();
            if (const auto given = string_arg(args, "temp_dir_path")) {
                auto resolved = path_resolve({*given}, native_path_style());
                if (!resolved) {
                    return make_error(resolved.error());
                }
                temp_dir = std::move(resolved).value();
            }
        }
        if (args.contains("title")) {
            tray.view.title = string_arg(args, "title").value_or("");
        }
        if (args.contains("tooltip")) {
            tray.view.tooltip = string_arg(args, "tooltip").value_or("");
        }
        tray.view.temp_dir = std::move(temp_dir);
        tray.view.visible = bool_arg(args, "visible").value_or(tray.view.visible);
        tray.view.menu_on_left_click = bool_arg(args, "menu_on_left_click").value_or(tray.view.menu_on_left_click);
        if (args.contains("icon")) {
            tray.view.icon = *icon;
        }
        if (args.contains("menu")) {
            tray.menu = *menu;
            tray.view.menu = tray.menu ? std::optional(MenuModel::render(*tray.menu)) : std::nullopt;
        }
        return {};
    }

    CommandResult tray_new(std::string_view caller, const Json& args)
    {
        auto tray = trays_.create(caller, string_arg(args, "id"),
                                  [&](TrayEntry& entry) { return apply_tray_options(caller, entry, args); });
        if (!tray) {
            return make_error(tray.error());
        }
        auto rid = handles_.add(caller, *tray);
        if (!rid) {
            (void)trays_.remove(caller, (*tray)->view.id);
            return make_error(rid.error());
        }
        return Json{{"rid", *rid}, {"id", (*tray)->view.id}};
    }

    CommandResult tray_get_by_id(std::string_view caller, const Json& args)
    {
        // Another page's tray icons are not this page's business.
        auto tray = trays_.by_id(args.at("id").get_ref<const std::string&>());
        if (tray == nullptr || tray->owner != caller) {
            return Json(nullptr);
        }
        auto rid = handles_.add(caller, tray);
        if (!rid) {
            return make_error(rid.error());
        }
        return Json{{"rid", *rid}, {"id", tray->view.id}};
    }

    CommandResult tray_remove_by_id(std::string_view caller, const Json& args)
    {
        return Json(trays_.remove(caller, args.at("id").get_ref<const std::string&>()));
    }

    // Every tray.set_* operation: the keys it declares, and any other option given with them.
    CommandResult tray_set(std::string_view caller, const Json& args)
    {
        auto tray = handles_.find<TrayPtr>(caller, args, "rid", "tray icon");
        if (!tray) {
            return make_error(tray.error());
        }
        if (!(*tray)->icon) {
            return make_error("the tray icon has been removed");
        }
        if (auto applied = apply_tray_options(caller, **tray, args); !applied) {
            return make_error(applied.error());
        }
        TrayRegistry::show(**tray);
        return Json(nullptr);
    }

    void tray_clicked(const TrayEntry& tray, TrayButton button, std::int32_t x, std::int32_t y)
    {
        send_(tray.owner, "tray-click",
              Json{{"id", tray.view.id},
                   {"button", button == TrayButton::left ? "left" : "middle"},
                   {"position", {{"x", x}, {"y", y}}}});
    }

    // ---------------------------------------------------------------- resources

    CommandResult resources_close(std::string_view caller, const Json& args)
    {
        const Rid rid = *handle_arg(args, "rid");
        if (!handles_.close(caller, rid)) {
            return make_error("no open resource with handle " + std::to_string(rid));
        }
        return Json(nullptr);
    }

    struct WindowMenu {
        std::string owner;
        MenuNodePtr menu;
    };

    WindowSystem& windows_;
    MenuPresenter& menus_;
    SendToPage send_;
    NativeUiLimits limits_;
    ImageStore images_;
    MenuModel model_;
    TrayRegistry trays_;
    Handles handles_;
    std::map<std::string, WindowMenu, std::less<>> window_menus_;
};

void NativeUi::Impl::add_ops(CommandTable& table)
{
    const auto side = static_cast<std::int64_t>(limits_.image_side);
    const std::size_t text = limits_.text_length;
    const ArgSpec rid = arg::handle("rid");
    const ArgSpec label = arg::optional(arg::string("label", 256));
    const ArgSpec position = arg::integer("position", 0, 0x7fffffff);
    const auto tray = tray_options();
    const std::vector<std::pair<std::string, std::pair<std::vector<ArgSpec>, Op>>> ops = {
        {"image.new", {{arg::integer("width", 1, side), arg::integer("height", 1, side), arg::base64("rgba")}, &Impl::image_new}},
        {"image.from_bytes", {{arg::base64("bytes")}, &Impl::image_from_bytes}},
        {"image.from_path", {{arg::string("path", text)}, &Impl::image_from_path}},
        {"image.rgba", {{rid}, &Impl::image_rgba}},
        {"image.size", {{rid}, &Impl::image_size}},
        {"menu.new", {{arg::optional(arg::choice("kind", kNodeKinds))}, &Impl::menu_new}},
        {"menu.default", {{}, &Impl::menu_default}},
        {"menu.append", {{rid, arg::items("items")}, &Impl::menu_append}},
        {"menu.prepend", {{rid, arg::items("items")}, &Impl::menu_prepend}},
        {"menu.insert", {{rid, position, arg::items("items")}, &Impl::menu_insert}},
        {"menu.remove", {{rid, arg::handle("item")}, &Impl::menu_remove}},
        {"menu.remove_at", {{rid, position}, &Impl::menu_remove_at}},
        {"menu.items", {{rid}, &Impl::menu_items}},
        {"menu.get", {{rid, arg::string("id", text)}, &Impl::menu_get}},
        {"menu.popup", {{rid, label, arg::optional(arg::point("at"))}, &Impl::menu_popup}},
        {"menu.set_as_window_menu", {{rid, label}, &Impl::menu_set_as_window_menu}},
        {"menu.set_as_app_menu", {{rid}, &Impl::menu_set_as_app_menu}},
        {"menu.set_as_help_menu_for_nsapp", {{rid}, &Impl::menu_macos_only}},
        {"menu.set_as_windows_menu_for_nsapp", {{rid}, &Impl::menu_macos_only}},
        {"menu.text", {{rid}, &Impl::menu_text}},
        {"menu.set_text", {{rid, arg::string("text", text)}, &Impl::menu_set_text}},
        {"menu.is_enabled", {{rid}, &Impl::menu_is_enabled}},
        {"menu.set_enabled", {{rid, arg::boolean("enabled")}, &Impl::menu_set_enabled}},
        {"menu.is_checked", {{rid}, &Impl::menu_is_checked}},
        {"menu.set_checked", {{rid, arg::boolean("checked")}, &Impl::menu_set_checked}},
        {"menu.set_accelerator", {{rid, arg::optional(arg::string("accelerator", 64))}, &Impl::menu_set_accelerator}},
        {"menu.set_icon", {{rid, arg::optional(arg::handle("icon"))}, &Impl::menu_set_icon}},
        {"tray.new", {with({arg::optional(arg::string("id", 256))}, tray), &Impl::tray_new}},
        {"tray.get_by_id", {{arg::string("id", 256)}, &Impl::tray_get_by_id}},
        {"tray.remove_by_id", {{arg::string("id", 256)}, &Impl::tray_remove_by_id}},
        {"tray.set_icon", {with({rid}, tray), &Impl::tray_set}},
        // Template icons are a macOS notion; the icon itself still applies.
        {"tray.set_icon_as_template", {with({rid, arg::boolean("as_template")}, tray), &Impl::tray_set}},
        {"tray.set_icon_with_as_template", {with({rid, arg::boolean("as_template")}, tray), &Impl::tray_set}},
        {"tray.set_menu", {with({rid}, tray), &Impl::tray_set}},
        {"tray.set_show_menu_on_left_click", {with({rid, arg::boolean("menu_on_left_click")}, tray), &Impl::tray_set}},
        {"tray.set_temp_dir_path", {with({rid}, tray), &Impl::tray_set}},
        {"tray.set_title", {with({rid}, tray), &Impl::tray_set}},
        {"tray.set_tooltip", {with({rid}, tray), &Impl::tray_set}},
        {"tray.set_visible", {with({rid, arg::boolean("visible")}, tray), &Impl::tray_set}},
        {"resources.close", {{rid}, &Impl::resources_close}},
    };
    for (const auto& [name, entry] : ops) {
        table.add_op(name, entry.first,
                     [this, op = entry.second](std::string_view caller, const Json& args) { return (this->*op)(caller, args); });
    }
}

NativeUi::NativeUi(WindowSystem& windows, ImageDecoder& decoder, MenuPresenter& menus, TrayHost& trays,
                   SendToPage send, NativeUiLimits limits)
    : impl_(std::make_unique<Impl>(windows, decoder, menus, trays, std::move(send), limits))
{
}

NativeUi::~NativeUi() = default;

void NativeUi::add_ops(CommandTable& table)
{
    impl_->add_ops(table);
}

void NativeUi::page_gone(std::string_view window)
{
    impl_->page_gone(window);
}

}  // namespace varnel
