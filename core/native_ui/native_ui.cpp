// SPDX-License-Identifier: MIT
#include "native_ui/native_ui.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <variant>
#include <vector>

#include "bridge/path_ops.hpp"
#include "native_ui/accelerator.hpp"
#include "native_ui/base64.hpp"
#include "native_ui/handle_table.hpp"

namespace varnel {

namespace {

enum class NodeKind { menu, submenu, item, check, separator };

const char* kind_name(NodeKind kind)
{
    switch (kind) {
    case NodeKind::menu: return "menu";
    case NodeKind::submenu: return "submenu";
    case NodeKind::item: return "item";
    case NodeKind::check: return "check";
    case NodeKind::separator: return "separator";
    }
    return "item";
}

std::optional<NodeKind> kind_from(std::string_view name)
{
    for (const NodeKind kind :
         {NodeKind::menu, NodeKind::submenu, NodeKind::item, NodeKind::check, NodeKind::separator}) {
        if (name == kind_name(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// What one page currently holds; objects give their share back when they are destroyed, also
// after the page has gone.
struct Usage {
    std::size_t nodes = 0;
    std::size_t image_bytes = 0;
};

struct MenuNode {
    std::uint64_t key = 0;
    std::string owner;
    NodeKind kind = NodeKind::item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;
    std::string role;  // the standard items of the default menu
    std::shared_ptr<const RgbaImage> icon;
    std::vector<std::shared_ptr<MenuNode>> children;
    MenuNode* parent = nullptr;  // the parent owns its children, so it outlives this pointer
    std::shared_ptr<Usage> usage;

    MenuNode() = default;
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;
    ~MenuNode()
    {
        --usage->nodes;
        for (const auto& child : children) {
            child->parent = nullptr;
        }
    }

    bool is_container() const { return kind == NodeKind::menu || kind == NodeKind::submenu; }
};

struct Tray {
    std::string owner;
    TrayView view;
    std::shared_ptr<MenuNode> menu;
    std::unique_ptr<TrayIcon> icon;  // null once removed
};

using Image = std::shared_ptr<const RgbaImage>;
using Resource = std::variant<Image, std::shared_ptr<MenuNode>, std::shared_ptr<Tray>>;

// A parsed item description, checked in full before anything is built.
struct ItemSpec {
    std::shared_ptr<MenuNode> existing;
    NodeKind kind = NodeKind::item;
    std::optional<std::string> id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;
    Image icon;
    std::vector<ItemSpec> children;

    std::size_t new_nodes() const
    {
        std::size_t n = existing ? 0 : 1;
        for (const auto& child : children) {
            n += child.new_nodes();
        }
        return n;
    }
    int height() const;
};

int node_height(const MenuNode& node)
{
    int deepest = 0;
    for (const auto& child : node.children) {
        deepest = std::max(deepest, node_height(*child));
    }
    return node.is_container() ? deepest + 1 : 0;
}

int ItemSpec::height() const
{
    if (existing) {
        return node_height(*existing);
    }
    int deepest = 0;
    for (const auto& child : children) {
        deepest = std::max(deepest, child.height());
    }
    return kind == NodeKind::submenu || kind == NodeKind::menu ? deepest + 1 : 0;
}

Error bad_arg(std::string_view key, std::string_view expected)
{
    return make_error("invalid argument `" + std::string(key) + "`: expected " + std::string(expected));
}

Result<std::optional<std::string>> opt_string(const Json& args, const char* key, std::size_t max_length)
{
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) {
        return std::optional<std::string>{};
    }
    if (!it->is_string()) {
        return bad_arg(key, "a string");
    }
    auto text = it->get<std::string>();
    if (text.size() > max_length) {
        return bad_arg(key, "at most " + std::to_string(max_length) + " bytes");
    }
    return std::optional<std::string>(std::move(text));
}

Result<std::optional<bool>> opt_bool(const Json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) {
        return std::optional<bool>{};
    }
    if (!it->is_boolean()) {
        return bad_arg(key, "a boolean");
    }
    return std::optional<bool>(it->get<bool>());
}

Result<bool> req_bool(const Json& args, const char* key)
{
    auto value = opt_bool(args, key);
    if (!value) {
        return make_error(value.error());
    }
    if (!value->has_value()) {
        return make_error("missing boolean argument `" + std::string(key) + "`");
    }
    return **value;
}

Result<std::int64_t> req_int(const Json& args, const char* key, std::int64_t low, std::int64_t high)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer()) {
        return bad_arg(key, "an integer");
    }
    // nlohmann keeps large unsigned numbers apart; both are range-checked here.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
        return bad_arg(key, "an integer from " + std::to_string(low) + " to " + std::to_string(high));
    }
    const auto value = it->get<std::int64_t>();
    if (value < low || value > high) {
        return bad_arg(key, "an integer from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return value;
}

Result<std::optional<Rid>> opt_rid(const Json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) {
        return std::optional<Rid>{};
    }
    // A resource object from the page-side interface, or its bare number.
    const Json& value = it->is_object() && it->contains("rid") ? it->at("rid") : *it;
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::uint64_t>() > 0xffffffffULL) {
        return bad_arg(key, "a resource handle");
    }
    return std::optional<Rid>(static_cast<Rid>(value.get<std::uint64_t>()));
}

Result<Rid> req_rid(const Json& args, const char* key)
{
    auto rid = opt_rid(args, key);
    if (!rid) {
        return make_error(rid.error());
    }
    if (!rid->has_value()) {
        return make_error("missing argument `" + std::string(key) + "`: a resource handle");
    }
    return **rid;
}

Json size_json(const RgbaImage& image)
{
    return Json{{"width", image.width}, {"height", image.height}};
}

struct DefaultItem {
    const char* id;
    const char* text;
    const char* accelerator;
};

}  // namespace

class NativeUi::Impl {
public:
    Impl(WindowSystem& windows, ImageDecoder& decoder, MenuPresenter& menus, TrayHost& trays, SendToPage send,
         NativeUiLimits limits)
        : windows_(windows), decoder_(decoder), menus_(menus), trays_(trays), send_(std::move(send)),
          limits_(limits), handles_(limits.handles_per_page)
    {
        menus_.set_on_activate([this](std::uint64_t node, std::string_view window) { activate(node, window); });
    }

    ~Impl()
    {
        // Tray icons leave the tray before the callbacks they hold lose this object.
        for (const auto& tray : live_trays_) {
            tray->icon.reset();
        }
        menus_.set_on_activate({});
    }

    using Op = CommandResult (Impl::*)(const std::string& caller, const Json& args);
    static const std::map<std::string, Op, std::less<>>& ops();

    void page_gone(std::string_view window)
    {
        handles_.release_owner(window);
        for (auto it = live_trays_.begin(); it != live_trays_.end();) {
            if ((*it)->owner == window) {
                (*it)->icon.reset();
                it = live_trays_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = window_menus_.begin(); it != window_menus_.end();) {
            if (it->second.owner == window) {
                (void)menus_.set_window_menu(it->first, std::nullopt);
                it = window_menus_.erase(it);
            } else {
                ++it;
            }
        }
        if (const auto it = usage_.find(window); it != usage_.end()) {
            usage_.erase(it);
        }
    }

    // ---------------------------------------------------------------- images

    CommandResult image_new(const std::string& caller, const Json& args)
    {
        const auto width = req_int(args, "width", 1, limits_.image_side);
        const auto height = req_int(args, "height", 1, limits_.image_side);
        if (!width || !height) {
            return make_error(!width ? width.error() : height.error());
        }
        const auto text = args.find("rgba");
        if (text == args.end() || !text->is_string()) {
            return bad_arg("rgba", "base64 text");
        }
        const auto needed = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4;
        auto bytes = base64_decode(text->get_ref<const std::string&>(), needed);
        if (!bytes) {
            return make_error("rgba: " + bytes.error());
        }
        if (bytes->size() != needed) {
            return make_error("rgba: " + std::to_string(bytes->size()) + " bytes, but a " + std::to_string(*width) +
                              "x" + std::to_string(*height) + " image needs " + std::to_string(needed));
        }
        return add_image(caller, RgbaImage{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                                           std::move(bytes).value()});
    }

    CommandResult image_from_bytes(const std::string& caller, const Json& args)
    {
        const auto text = args.find("bytes");
        if (text == args.end() || !text->is_string()) {
            return bad_arg("bytes", "base64 text");
        }
        auto bytes = base64_decode(text->get_ref<const std::string&>(), limits_.image_file_bytes);
        if (!bytes) {
            return make_error("image bytes: " + bytes.error());
        }
        return decode(caller, *bytes);
    }

    CommandResult image_from_path(const std::string& caller, const Json& args)
    {
        auto path = opt_string(args, "path", limits_.text_length);
        if (!path || !path->has_value()) {
            return path ? bad_arg("path", "a string") : make_error(path.error());
        }
        // The same resolution as path.resolve; the file is read with the user's own rights.
        const auto resolving = path_resolve({**path}, native_path_style());
        if (!resolving) {
            return make_error(resolving.error());
        }
        const std::string& resolved = *resolving;
        // The pages' text is UTF-8, which a narrow path on Windows would read in the ANSI code page.
        const std::filesystem::path file(std::u8string(resolved.begin(), resolved.end()));
        std::error_code ec;
        const auto status = std::filesystem::status(file, ec);
        if (ec || !std::filesystem::is_regular_file(status)) {
            return make_error("read " + resolved + ": " + (ec ? ec.message() : "not a regular file"));
        }
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) {
            return make_error("read " + resolved + ": " + ec.message());
        }
        if (size > limits_.image_file_bytes) {
            return make_error("read " + resolved + ": larger than " + std::to_string(limits_.image_file_bytes) +
                              " bytes");
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes(size);
        if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
            return make_error("read " + resolved + ": cannot read the file");
        }
        return decode(caller, bytes);
    }

    CommandResult image_rgba(const std::string& caller, const Json& args)
    {
        auto image = find<Image>(caller, args, "rid", "image");
        if (!image) {
            return make_error(image.error());
        }
        return Json(base64_encode((*image)->rgba));
    }

    CommandResult image_size(const std::string& caller, const Json& args)
    {
        auto image = find<Image>(caller, args, "rid", "image");
        if (!image) {
            return make_error(image.error());
        }
        return size_json(**image);
    }

    // ---------------------------------------------------------------- menus

    CommandResult menu_new(const std::string& caller, const Json& args)
    {
        NodeKind kind = NodeKind::menu;
        if (const auto k = args.find("kind"); k != args.end() && !k->is_null()) {
            const auto parsed = k->is_string() ? kind_from(k->get_ref<const std::string&>()) : std::nullopt;
            if (!parsed) {
                return bad_arg("kind", "\"menu\", \"submenu\", \"item\", \"check\" or \"separator\"");
            }
            kind = *parsed;
        }
        auto spec = parse_spec(caller, args, 0, kind);
        if (!spec) {
            return make_error(spec.error());
        }
        if (spec->height() > limits_.menu_depth + 1) {
            return make_error("menu nested deeper than " + std::to_string(limits_.menu_depth) + " levels");
        }
        if (auto room = check_room(caller, *spec); !room) {
            return make_error(room.error());
        }
        auto node = build(caller, *spec);
        return node_handle(caller, node);
    }

    CommandResult menu_default(const std::string& caller, const Json&)
    {
        static const std::vector<std::pair<const char*, std::vector<DefaultItem>>> layout = {
            {"File", {{"close-window", "Close Window", ""}, {"quit", "Quit", ""}}},
            {"Edit",
             {{"undo", "Undo", "Ctrl+Z"}, {"redo", "Redo", "Ctrl+Shift+Z"}, {"", "", ""}, {"cut", "Cut", "Ctrl+X"},
              {"copy", "Copy", "Ctrl+C"}, {"paste", "Paste", "Ctrl+V"}, {"", "", ""},
              {"select-all", "Select All", "Ctrl+A"}}},
            {"Window", {{"minimize", "Minimize", ""}, {"maximize", "Maximize", ""}}},
        };
        std::size_t count = 1;
        for (const auto& [title, items] : layout) {
            count += 1 + items.size();
        }
        if (auto room = check_nodes(caller, count); !room) {
            return make_error(room.error());
        }
        auto root = new_node(caller, NodeKind::menu, "default-menu");
        for (const auto& [title, items] : layout) {
            auto sub = new_node(caller, NodeKind::submenu, title);
            sub->text = title;
            for (const auto& item : items) {
                const bool separator = *item.id == '\0';
                auto node = new_node(caller, separator ? NodeKind::separator : NodeKind::item, item.id);
                node->text = item.text;
                node->role = item.id;
                node->accelerator = item.accelerator;
                attach(*sub, node, sub->children.size());
            }
            attach(*root, sub, root->children.size());
        }
        return node_handle(caller, root);
    }

    CommandResult menu_append(const std::string& caller, const Json& args) { return add_items(caller, args, false, -1); }
    CommandResult menu_prepend(const std::string& caller, const Json& args) { return add_items(caller, args, true, 0); }
    CommandResult menu_insert(const std::string& caller, const Json& args) { return add_items(caller, args, true, -1); }

    CommandResult menu_remove(const std::string& caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        auto item = find<std::shared_ptr<MenuNode>>(caller, args, "item", "menu item");
        if (!menu || !item) {
            return make_error(!menu ? menu.error() : item.error());
        }
        auto& children = (*menu)->children;
        const auto it = std::find(children.begin(), children.end(), *item);
        if (it == children.end()) {
            return make_error("that item is not in this menu");
        }
        (*it)->parent = nullptr;
        children.erase(it);
        refresh();
        return Json(nullptr);
    }

    CommandResult menu_remove_at(const std::string& caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        auto position = req_int(args, "position", 0, 0x7fffffff);
        if (!position) {
            return make_error(position.error());
        }
        auto& children = (*menu)->children;
        if (static_cast<std::size_t>(*position) >= children.size()) {
            return Json(nullptr);
        }
        auto node = children[static_cast<std::size_t>(*position)];
        node->parent = nullptr;
        children.erase(children.begin() + *position);
        refresh();
        return node_handle(caller, node);
    }

    CommandResult menu_items(const std::string& caller, const Json& args)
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

    CommandResult menu_get(const std::string& caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        auto id = opt_string(args, "id", limits_.text_length);
        if (!menu || !id || !id->has_value()) {
            return make_error(!menu ? menu.error() : !id ? id.error() : "missing string argument `id`");
        }
        if (auto found = find_by_id(**menu, **id)) {
            return node_handle(caller, found);
        }
        return Json(nullptr);
    }

    CommandResult menu_popup(const std::string& caller, const Json& args)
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
            const auto x = it->is_object() ? it->find("x") : it->end();
            const auto y = it->is_object() ? it->find("y") : it->end();
            if (x == it->end() || y == it->end() || !x->is_number() || !y->is_number()) {
                return bad_arg("at", "{x, y} in logical pixels");
            }
            at = MenuPoint{x->get<double>(), y->get<double>()};
        }
        auto shown = menus_.popup(*window, render(**menu), at);
        if (!shown) {
            return make_error(shown.error());
        }
        return Json(nullptr);
    }

    CommandResult menu_set_as_window_menu(const std::string& caller, const Json& args)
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

    CommandResult menu_set_as_app_menu(const std::string& caller, const Json& args)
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
    CommandResult menu_macos_only(const std::string& caller, const Json& args)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        return Json(nullptr);
    }

    CommandResult menu_text(const std::string& caller, const Json& args)
    {
        auto node = find_node(caller, args);
        if (!node) {
            return make_error(node.error());
        }
        return Json((*node)->text);
    }

    CommandResult menu_set_text(const std::string& caller, const Json& args)
    {
        auto node = find_node(caller, args);
        auto text = opt_string(args, "text", limits_.text_length);
        if (!node || !text || !text->has_value()) {
            return make_error(!node ? node.error() : !text ? text.error() : "missing string argument `text`");
        }
        (*node)->text = **text;
        refresh();
        return Json(nullptr);
    }

    CommandResult menu_is_enabled(const std::string& caller, const Json& args)
    {
        return node_flag(caller, args, &MenuNode::enabled, std::nullopt);
    }

    CommandResult menu_set_enabled(const std::string& caller, const Json& args)
    {
        return set_node_flag(caller, args, &MenuNode::enabled, "enabled", std::nullopt);
    }

    CommandResult menu_is_checked(const std::string& caller, const Json& args)
    {
        return node_flag(caller, args, &MenuNode::checked, NodeKind::check);
    }

    CommandResult menu_set_checked(const std::string& caller, const Json& args)
    {
        return set_node_flag(caller, args, &MenuNode::checked, "checked", NodeKind::check);
    }

    // A yes-or-no field of a menu node, for nodes of `only` that kind when given.
    CommandResult node_flag(const std::string& caller, const Json& args, bool MenuNode::*flag,
                            std::optional<NodeKind> only)
    {
        auto node = find_node(caller, args, only);
        if (!node) {
            return make_error(node.error());
        }
        return Json((**node).*flag);
    }

    CommandResult set_node_flag(const std::string& caller, const Json& args, bool MenuNode::*flag, const char* name,
                                std::optional<NodeKind> only)
    {
        auto node = find_node(caller, args, only);
        auto value = req_bool(args, name);
        if (!node || !value) {
            return make_error(!node ? node.error() : value.error());
        }
        (**node).*flag = *value;
        refresh();
        return Json(nullptr);
    }

    CommandResult menu_set_accelerator(const std::string& caller, const Json& args)
    {
        auto node = find_node(caller, args);
        auto text = opt_string(args, "accelerator", 64);
        if (!node || !text) {
            return make_error(!node ? node.error() : text.error());
        }
        if ((*node)->kind != NodeKind::item && (*node)->kind != NodeKind::check) {
            return make_error("only items and check items have accelerators");
        }
        std::string accelerator;
        if (text->has_value()) {
            auto normal = normalise_accelerator(**text);
            if (!normal) {
                return make_error(normal.error());
            }
            accelerator = std::move(normal).value();
        }
        (*node)->accelerator = std::move(accelerator);
        refresh();
        return Json(nullptr);
    }

    CommandResult menu_set_icon(const std::string& caller, const Json& args)
    {
        auto node = find_node(caller, args);
        auto icon = opt_image(caller, args, "icon");
        if (!node || !icon) {
            return make_error(!node ? node.error() : icon.error());
        }
        (*node)->icon = *icon;
        refresh();
        return Json(nullptr);
    }

    // ---------------------------------------------------------------- tray

    CommandResult tray_new(const std::string& caller, const Json& args)
    {
        auto id = opt_string(args, "id", 256);
        if (!id) {
            return make_error(id.error());
        }
        const std::string name = id->value_or("tray-" + std::to_string(next_tray_++));
        if (name.empty()) {
            return bad_arg("id", "a non-empty string");
        }
        if (tray_by_id(name) != nullptr) {
            return make_error("a tray icon with id `" + name + "` already exists");
        }
        const auto owned = static_cast<std::size_t>(std::count_if(
            live_trays_.begin(), live_trays_.end(), [&](const auto& t) { return t->owner == caller; }));
        if (owned >= limits_.trays_per_page) {
            return make_error("too many tray icons (" + std::to_string(limits_.trays_per_page) + ")");
        }
        auto tray = std::make_shared<Tray>();
        tray->owner = caller;
        tray->view.id = name;
        if (auto applied = apply_tray_options(caller, *tray, args); !applied) {
            return make_error(applied.error());
        }
        std::weak_ptr<Tray> weak = tray;
        TrayCallbacks callbacks{
            .on_click =
                [this, weak](TrayButton button, std::int32_t x, std::int32_t y) {
                    if (auto t = weak.lock(); t && t->icon) {
                        send_(t->owner, "tray-click",
                              Json{{"id", t->view.id},
                                   {"button", button == TrayButton::left ? "left" : "middle"},
                                   {"position", {{"x", x}, {"y", y}}}});
                    }
                },
            .on_menu_activate = [this](std::uint64_t node) { activate(node, ""); },
        };
        auto icon = trays_.create(tray->view, std::move(callbacks));
        if (!icon) {
            return make_error(icon.error());
        }
        tray->icon = std::move(icon).value();
        auto rid = handles_.add(caller, tray);
        if (!rid) {
            return make_error(rid.error());
        }
        live_trays_.push_back(tray);
        return Json{{"rid", *rid}, {"id", name}};
    }

    CommandResult tray_get_by_id(const std::string& caller, const Json& args)
    {
        auto id = opt_string(args, "id", 256);
        if (!id || !id->has_value()) {
            return id ? bad_arg("id", "a string") : make_error(id.error());
        }
        // Another page's tray icons are not this page's business.
        auto tray = tray_by_id(**id);
        if (tray == nullptr || tray->owner != caller) {
            return Json(nullptr);
        }
        auto rid = handles_.add(caller, tray);
        if (!rid) {
            return make_error(rid.error());
        }
        return Json{{"rid", *rid}, {"id", tray->view.id}};
    }

    CommandResult tray_remove_by_id(const std::string& caller, const Json& args)
    {
        auto id = opt_string(args, "id", 256);
        if (!id || !id->has_value()) {
            return id ? bad_arg("id", "a string") : make_error(id.error());
        }
        const auto it = std::find_if(live_trays_.begin(), live_trays_.end(),
                                     [&](const auto& t) { return t->view.id == **id && t->owner == caller; });
        if (it == live_trays_.end()) {
            return Json(false);
        }
        (*it)->icon.reset();
        live_trays_.erase(it);
        return Json(true);
    }

    CommandResult tray_set(const std::string& caller, const Json& args)
    {
        auto tray = find<std::shared_ptr<Tray>>(caller, args, "rid", "tray icon");
        if (!tray) {
            return make_error(tray.error());
        }
        if (!(*tray)->icon) {
            return make_error("the tray icon has been removed");
        }
        if (auto applied = apply_tray_options(caller, **tray, args); !applied) {
            return make_error(applied.error());
        }
        (*tray)->icon->update((*tray)->view);
        return Json(nullptr);
    }

    CommandResult tray_set_visible(const std::string& caller, const Json& args)
    {
        if (!args.contains("visible")) {
            return make_error("missing boolean argument `visible`");
        }
        return tray_set(caller, args);
    }

    CommandResult tray_set_show_menu_on_left_click(const std::string& caller, const Json& args)
    {
        if (!args.contains("menu_on_left_click")) {
            return make_error("missing boolean argument `menu_on_left_click`");
        }
        return tray_set(caller, args);
    }

    // Template icons are a macOS notion; the icon itself still applies.
    CommandResult tray_set_icon_as_template(const std::string& caller, const Json& args)
    {
        auto as_template = req_bool(args, "as_template");
        if (!as_template) {
            return make_error(as_template.error());
        }
        return tray_set(caller, args);
    }

    // ---------------------------------------------------------------- resources

    CommandResult resources_close(const std::string& caller, const Json& args)
    {
        auto rid = req_rid(args, "rid");
        if (!rid) {
            return make_error(rid.error());
        }
        if (!handles_.close(caller, *rid)) {
            return make_error("no open resource with handle " + std::to_string(*rid));
        }
        return Json(nullptr);
    }

private:
    std::shared_ptr<Usage> usage_of(const std::string& owner)
    {
        auto& usage = usage_[owner];
        if (!usage) {
            usage = std::make_shared<Usage>();
        }
        return usage;
    }

    template <class T>
    Result<T> find(const std::string& caller, const Json& args, const char* key, const char* what)
    {
        auto rid = req_rid(args, key);
        if (!rid) {
            return make_error(rid.error());
        }
        Resource* resource = handles_.find(caller, *rid);
        if (resource == nullptr) {
            return make_error("no open " + std::string(what) + " with handle " + std::to_string(*rid));
        }
        if (auto* value = std::get_if<T>(resource)) {
            return *value;
        }
        return make_error("handle " + std::to_string(*rid) + " is not a " + what);
    }

    Result<Image> opt_image(const std::string& caller, const Json& args, const char* key)
    {
        const auto it = args.find(key);
        if (it == args.end() || it->is_null()) {
            return Image{};
        }
        return find<Image>(caller, args, key, "image");
    }

    Result<std::shared_ptr<MenuNode>> find_node(const std::string& caller, const Json& args,
                                                std::optional<NodeKind> only = std::nullopt)
    {
        auto node = find<std::shared_ptr<MenuNode>>(caller, args, "rid", "menu item");
        if (node && only && (*node)->kind != *only) {
            return make_error("handle is a " + std::string(kind_name((*node)->kind)) + ", not a " + kind_name(*only));
        }
        return node;
    }

    Result<std::shared_ptr<MenuNode>> find_container(const std::string& caller, const Json& args)
    {
        auto node = find<std::shared_ptr<MenuNode>>(caller, args, "rid", "menu");
        if (node && !(*node)->is_container()) {
            return make_error("handle is a " + std::string(kind_name((*node)->kind)) + ", not a menu or submenu");
        }
        return node;
    }

    Result<std::string> target_window(const std::string& caller, const Json& args)
    {
        auto label = opt_string(args, "label", 256);
        if (!label) {
            return make_error(label.error());
        }
        std::string name = label->value_or(caller);
        if (windows_.window(name) == nullptr) {
            return make_error("window not found");
        }
        return name;
    }

    CommandResult add_image(const std::string& caller, RgbaImage image)
    {
        auto usage = usage_of(caller);
        const std::size_t bytes = image.rgba.size();
        if (usage->image_bytes + bytes > limits_.image_bytes_per_page) {
            return make_error("too much image data held (" + std::to_string(limits_.image_bytes_per_page) +
                              " bytes); close some images first");
        }
        usage->image_bytes += bytes;
        Json size = size_json(image);
        Image shared(new RgbaImage(std::move(image)), [usage, bytes](const RgbaImage* p) {
            usage->image_bytes -= bytes;
            delete p;
        });
        auto rid = handles_.add(caller, shared);
        if (!rid) {
            return make_error(rid.error());
        }
        size["rid"] = *rid;
        return size;
    }

    CommandResult decode(const std::string& caller, std::span<const std::uint8_t> bytes)
    {
        auto image = decoder_.decode(bytes, limits_.image_side);
        if (!image) {
            return make_error("decode image: " + image.error());
        }
        if (image->width == 0 || image->height == 0 || image->width > limits_.image_side ||
            image->height > limits_.image_side ||
            image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
            return make_error("decode image: unusable result");
        }
        return add_image(caller, std::move(image).value());
    }

    Result<ItemSpec> parse_spec(const std::string& caller, const Json& options, int depth, NodeKind kind)
    {
        ItemSpec spec;
        spec.kind = kind;
        if (depth > limits_.menu_depth) {
            return make_error("menu nested deeper than " + std::to_string(limits_.menu_depth) + " levels");
        }
        auto id = opt_string(options, "id", 256);
        auto text = opt_string(options, "text", limits_.text_length);
        auto enabled = opt_bool(options, "enabled");
        auto checked = opt_bool(options, "checked");
        auto accelerator = opt_string(options, "accelerator", 64);
        auto icon = opt_image(caller, options, "icon");
        for (const auto* failed : {id ? nullptr : &id.error(), text ? nullptr : &text.error(),
                                   enabled ? nullptr : &enabled.error(), checked ? nullptr : &checked.error(),
                                   accelerator ? nullptr : &accelerator.error(), icon ? nullptr : &icon.error()}) {
            if (failed != nullptr) {
                return make_error(*failed);
            }
        }
        spec.id = *id;
        spec.text = text->value_or("");
        spec.enabled = enabled->value_or(true);
        spec.checked = checked->value_or(false);
        spec.icon = *icon;
        if (accelerator->has_value()) {
            if (kind != NodeKind::item && kind != NodeKind::check) {
                return make_error("only items and check items have accelerators");
            }
            auto normal = normalise_accelerator(**accelerator);
            if (!normal) {
                return make_error(normal.error());
            }
            spec.accelerator = std::move(normal).value();
        }
        if (const auto items = options.find("items"); items != options.end() && !items->is_null()) {
            if (kind != NodeKind::menu && kind != NodeKind::submenu) {
                return make_error("only menus and submenus have `items`");
            }
            auto children = parse_children(caller, *items, depth + 1);
            if (!children) {
                return make_error(children.error());
            }
            spec.children = std::move(children).value();
        }
        return spec;
    }

    Result<std::vector<ItemSpec>> parse_children(const std::string& caller, const Json& items, int depth)
    {
        if (!items.is_array()) {
            return bad_arg("items", "an array of items");
        }
        if (items.size() > limits_.menu_children) {
            return make_error("more than " + std::to_string(limits_.menu_children) + " items in one menu");
        }
        std::vector<ItemSpec> out;
        for (const Json& item : items) {
            if (!item.is_object()) {
                return bad_arg("items", "objects: item options or item handles");
            }
            if (item.contains("rid")) {
                auto node = find<std::shared_ptr<MenuNode>>(caller, item, "rid", "menu item");
                if (!node) {
                    return make_error(node.error());
                }
                ItemSpec existing;
                existing.existing = *node;
                out.push_back(std::move(existing));
                continue;
            }
            NodeKind kind = item.contains("items") ? NodeKind::submenu
                            : item.contains("checked") ? NodeKind::check
                                                       : NodeKind::item;
            if (const auto k = item.find("kind"); k != item.end() && !k->is_null()) {
                const auto parsed = k->is_string() ? kind_from(k->get_ref<const std::string&>()) : std::nullopt;
                if (!parsed || *parsed == NodeKind::menu) {
                    return bad_arg("kind", "\"submenu\", \"item\", \"check\" or \"separator\"");
                }
                kind = *parsed;
            }
            auto spec = parse_spec(caller, item, depth, kind);
            if (!spec) {
                return make_error(spec.error());
            }
            out.push_back(std::move(spec).value());
        }
        return out;
    }

    Result<void> check_nodes(const std::string& caller, std::size_t count)
    {
        if (usage_of(caller)->nodes + count > limits_.menu_nodes_per_page) {
            return make_error("too many menu items (" + std::to_string(limits_.menu_nodes_per_page) + ")");
        }
        return {};
    }

    // Everything that could refuse a spec, so that building it cannot fail half-way.
    Result<void> check_room(const std::string& caller, const ItemSpec& spec)
    {
        if (auto nodes = check_nodes(caller, spec.new_nodes()); !nodes) {
            return nodes;
        }
        return check_existing(spec, nullptr);
    }

    static void collect_existing(const ItemSpec& spec, std::vector<const MenuNode*>& out)
    {
        if (spec.existing) {
            out.push_back(spec.existing.get());
        }
        for (const auto& child : spec.children) {
            collect_existing(child, out);
        }
    }

    // Existing items named anywhere in `spec`, about to go under `into` (null: a new menu).
    static Result<void> check_existing(const ItemSpec& spec, const MenuNode* into)
    {
        std::vector<const MenuNode*> nodes;
        collect_existing(spec, nodes);
        std::sort(nodes.begin(), nodes.end());
        if (std::adjacent_find(nodes.begin(), nodes.end()) != nodes.end()) {
            return make_error("an item may appear only once in a menu");
        }
        for (const MenuNode* node : nodes) {
            if (auto ok = can_attach(*node, into); !ok) {
                return ok;
            }
        }
        return {};
    }

    static Result<void> can_attach(const MenuNode& child, const MenuNode* into)
    {
        if (child.kind == NodeKind::menu) {
            return make_error("a menu cannot be an item; use a submenu");
        }
        if (child.parent != nullptr) {
            return make_error("the item is already in a menu; remove it there first");
        }
        for (const MenuNode* at = into; at != nullptr; at = at->parent) {
            if (at == &child) {
                return make_error("a submenu cannot contain itself");
            }
        }
        return {};
    }

    std::shared_ptr<MenuNode> new_node(const std::string& caller, NodeKind kind, std::string id)
    {
        auto node = std::make_shared<MenuNode>();
        node->usage = usage_of(caller);
        ++node->usage->nodes;
        node->key = next_node_++;
        node->owner = caller;
        node->kind = kind;
        node->id = std::move(id);
        nodes_[node->key] = node;
        if (nodes_.size() > 2 * pruned_at_ + 64) {
            std::erase_if(nodes_, [](const auto& entry) { return entry.second.expired(); });
            pruned_at_ = nodes_.size();
        }
        return node;
    }

    std::shared_ptr<MenuNode> build(const std::string& caller, const ItemSpec& spec)
    {
        if (spec.existing) {
            return spec.existing;
        }
        auto node = new_node(caller, spec.kind, spec.id.value_or("item-" + std::to_string(next_node_)));
        node->text = spec.text;
        node->enabled = spec.enabled;
        node->checked = spec.checked;
        node->accelerator = spec.accelerator;
        node->icon = spec.icon;
        for (const auto& child : spec.children) {
            attach(*node, build(caller, child), node->children.size());
        }
        return node;
    }

    static void attach(MenuNode& parent, const std::shared_ptr<MenuNode>& child, std::size_t at)
    {
        child->parent = &parent;
        parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(at), child);
    }

    CommandResult add_items(const std::string& caller, const Json& args, bool positioned, int fixed_position)
    {
        auto menu = find_container(caller, args);
        if (!menu) {
            return make_error(menu.error());
        }
        MenuNode& parent = **menu;
        std::size_t at = parent.children.size();
        if (positioned) {
            if (fixed_position >= 0) {
                at = static_cast<std::size_t>(fixed_position);
            } else {
                auto position = req_int(args, "position", 0, 0x7fffffff);
                if (!position) {
                    return make_error(position.error());
                }
                at = std::min(static_cast<std::size_t>(*position), parent.children.size());
            }
        }
        int above = 0;
        for (const MenuNode* p = &parent; p != nullptr; p = p->parent) {
            ++above;
        }
        auto specs = parse_children(caller, args.contains("items") ? args.at("items") : Json(nullptr), above);
        if (!specs) {
            return make_error(specs.error());
        }
        if (parent.children.size() + specs->size() > limits_.menu_children) {
            return make_error("more than " + std::to_string(limits_.menu_children) + " items in one menu");
        }
        ItemSpec all;
        all.kind = NodeKind::submenu;
        all.children = std::move(specs).value();
        if (above + all.height() - 1 > limits_.menu_depth) {
            return make_error("menu nested deeper than " + std::to_string(limits_.menu_depth) + " levels");
        }
        if (auto ok = check_existing(all, &parent); !ok) {
            return make_error(ok.error());
        }
        if (auto nodes = check_nodes(caller, all.new_nodes() - 1); !nodes) {  // less the wrapper
            return make_error(nodes.error());
        }
        for (const auto& child : all.children) {
            attach(parent, build(caller, child), at++);
        }
        refresh();
        return Json(nullptr);
    }

    CommandResult node_handle(const std::string& caller, const std::shared_ptr<MenuNode>& node)
    {
        auto rid = handles_.add(caller, node);
        if (!rid) {
            return make_error(rid.error());
        }
        return Json{{"rid", *rid}, {"id", node->id}, {"kind", kind_name(node->kind)}};
    }

    static std::shared_ptr<MenuNode> find_by_id(const MenuNode& menu, const std::string& id)
    {
        for (const auto& child : menu.children) {
            if (child->id == id) {
                return child;
            }
            if (child->is_container()) {
                if (auto found = find_by_id(*child, id)) {
                    return found;
                }
            }
        }
        return nullptr;
    }

    static std::vector<MenuEntry> render(const MenuNode& menu)
    {
        std::vector<MenuEntry> out;
        out.reserve(menu.children.size());
        for (const auto& child : menu.children) {
            MenuEntry entry;
            entry.node = child->key;
            entry.text = child->text;
            entry.enabled = child->enabled;
            entry.checked = child->checked;
            entry.accelerator = child->accelerator;
            entry.icon = child->icon;
            switch (child->kind) {
            case NodeKind::check: entry.kind = MenuEntryKind::check; break;
            case NodeKind::separator: entry.kind = MenuEntryKind::separator; break;
            case NodeKind::submenu:
            case NodeKind::menu:
                entry.kind = MenuEntryKind::submenu;
                entry.children = render(*child);
                break;
            case NodeKind::item: entry.kind = MenuEntryKind::item; break;
            }
            out.push_back(std::move(entry));
        }
        return out;
    }

    CommandResult set_window_menu(const std::string& caller, const std::string& window,
                                  const std::shared_ptr<MenuNode>& menu)
    {
        auto set = menus_.set_window_menu(window, render(*menu));
        if (!set) {
            return make_error(set.error());
        }
        window_menus_[window] = WindowMenu{caller, menu};
        return Json(nullptr);
    }

    Result<void> apply_tray_options(const std::string& caller, Tray& tray, const Json& args)
    {
        auto title = opt_string(args, "title", limits_.text_length);
        auto tooltip = opt_string(args, "tooltip", limits_.text_length);
        auto temp_dir = opt_string(args, "temp_dir_path", limits_.text_length);
        auto visible = opt_bool(args, "visible");
        auto menu_on_left = opt_bool(args, "menu_on_left_click");
        auto as_template = opt_bool(args, "as_template");
        auto icon = opt_image(caller, args, "icon");
        Result<std::shared_ptr<MenuNode>> menu = std::shared_ptr<MenuNode>{};
        if (const auto m = args.find("menu"); m != args.end() && !m->is_null()) {
            menu = find<std::shared_ptr<MenuNode>>(caller, args, "menu", "menu");
            if (menu && !(*menu)->is_container()) {
                menu = make_error("tray menu: the handle is not a menu");
            }
        }
        for (const auto* failed :
             {title ? nullptr : &title.error(), tooltip ? nullptr : &tooltip.error(),
              temp_dir ? nullptr : &temp_dir.error(), visible ? nullptr : &visible.error(),
              menu_on_left ? nullptr : &menu_on_left.error(), as_template ? nullptr : &as_template.error(),
              icon ? nullptr : &icon.error(), menu ? nullptr : &menu.error()}) {
            if (failed != nullptr) {
                return make_error(*failed);
            }
        }
        // Keys that are present set their value; null clears it.
        if (args.contains("title")) {
            tray.view.title = title->value_or("");
        }
        if (args.contains("tooltip")) {
            tray.view.tooltip = tooltip->value_or("");
        }
        if (args.contains("temp_dir_path")) {
            if (!temp_dir->has_value()) {
                tray.view.temp_dir.clear();
            } else if (auto resolved = path_resolve({**temp_dir}, native_path_style()); resolved) {
                tray.view.temp_dir = std::move(*resolved);
            } else {
                return make_error(resolved.error());
            }
        }
        if (visible->has_value()) {
            tray.view.visible = **visible;
        }
        if (menu_on_left->has_value()) {
            tray.view.menu_on_left_click = **menu_on_left;
        }
        if (args.contains("icon")) {
            tray.view.icon = *icon;
        }
        if (args.contains("menu")) {
            tray.menu = *menu;
            tray.view.menu = tray.menu ? std::optional(render(*tray.menu)) : std::nullopt;
        }
        return {};
    }

    std::shared_ptr<Tray> tray_by_id(const std::string& id)
    {
        for (const auto& tray : live_trays_) {
            if (tray->view.id == id) {
                return tray;
            }
        }
        return nullptr;
    }

    // Menus on show follow every change of what they hold.
    void refresh()
    {
        for (const auto& [window, shown] : window_menus_) {
            (void)menus_.set_window_menu(window, render(*shown.menu));
        }
        for (const auto& tray : live_trays_) {
            if (tray->menu && tray->icon) {
                tray->view.menu = render(*tray->menu);
                tray->icon->update(tray->view);
            }
        }
    }

    void activate(std::uint64_t key, std::string_view window)
    {
        const auto it = nodes_.find(key);
        auto node = it == nodes_.end() ? nullptr : it->second.lock();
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

    struct WindowMenu {
        std::string owner;
        std::shared_ptr<MenuNode> menu;
    };

    WindowSystem& windows_;
    ImageDecoder& decoder_;
    MenuPresenter& menus_;
    TrayHost& trays_;
    SendToPage send_;
    NativeUiLimits limits_;
    HandleTable<Resource> handles_;
    std::map<std::string, std::shared_ptr<Usage>, std::less<>> usage_;
    std::map<std::uint64_t, std::weak_ptr<MenuNode>> nodes_;
    std::size_t pruned_at_ = 0;
    std::uint64_t next_node_ = 1;
    std::uint64_t next_tray_ = 1;
    std::vector<std::shared_ptr<Tray>> live_trays_;
    std::map<std::string, WindowMenu, std::less<>> window_menus_;
};

const std::map<std::string, NativeUi::Impl::Op, std::less<>>& NativeUi::Impl::ops()
{
    static const std::map<std::string, Op, std::less<>> table = {
        {"image.new", &Impl::image_new},
        {"image.from_bytes", &Impl::image_from_bytes},
        {"image.from_path", &Impl::image_from_path},
        {"image.rgba", &Impl::image_rgba},
        {"image.size", &Impl::image_size},
        {"menu.new", &Impl::menu_new},
        {"menu.default", &Impl::menu_default},
        {"menu.append", &Impl::menu_append},
        {"menu.prepend", &Impl::menu_prepend},
        {"menu.insert", &Impl::menu_insert},
        {"menu.remove", &Impl::menu_remove},
        {"menu.remove_at", &Impl::menu_remove_at},
        {"menu.items", &Impl::menu_items},
        {"menu.get", &Impl::menu_get},
        {"menu.popup", &Impl::menu_popup},
        {"menu.set_as_window_menu", &Impl::menu_set_as_window_menu},
        {"menu.set_as_app_menu", &Impl::menu_set_as_app_menu},
        {"menu.set_as_help_menu_for_nsapp", &Impl::menu_macos_only},
        {"menu.set_as_windows_menu_for_nsapp", &Impl::menu_macos_only},
        {"menu.text", &Impl::menu_text},
        {"menu.set_text", &Impl::menu_set_text},
        {"menu.is_enabled", &Impl::menu_is_enabled},
        {"menu.set_enabled", &Impl::menu_set_enabled},
        {"menu.is_checked", &Impl::menu_is_checked},
        {"menu.set_checked", &Impl::menu_set_checked},
        {"menu.set_accelerator", &Impl::menu_set_accelerator},
        {"menu.set_icon", &Impl::menu_set_icon},
        {"tray.new", &Impl::tray_new},
        {"tray.get_by_id", &Impl::tray_get_by_id},
        {"tray.remove_by_id", &Impl::tray_remove_by_id},
        {"tray.set_icon", &Impl::tray_set},
        {"tray.set_icon_as_template", &Impl::tray_set_icon_as_template},
        {"tray.set_icon_with_as_template", &Impl::tray_set_icon_as_template},
        {"tray.set_menu", &Impl::tray_set},
        {"tray.set_show_menu_on_left_click", &Impl::tray_set_show_menu_on_left_click},
        {"tray.set_temp_dir_path", &Impl::tray_set},
        {"tray.set_title", &Impl::tray_set},
        {"tray.set_tooltip", &Impl::tray_set},
        {"tray.set_visible", &Impl::tray_set_visible},
        {"resources.close", &Impl::resources_close},
    };
    return table;
}

NativeUi::NativeUi(WindowSystem& windows, ImageDecoder& decoder, MenuPresenter& menus, TrayHost& trays,
                   SendToPage send, NativeUiLimits limits)
    : impl_(std::make_unique<Impl>(windows, decoder, menus, trays, std::move(send), limits))
{
}

NativeUi::~NativeUi() = default;

bool NativeUi::is_native_ui_op(std::string_view op)
{
    return Impl::ops().find(op) != Impl::ops().end();
}

std::optional<CommandResult> NativeUi::run(std::string_view caller, std::string_view op, const Json& args)
{
    const auto it = Impl::ops().find(op);
    if (it == Impl::ops().end()) {
        return std::nullopt;
    }
    static const Json no_args = Json::object();
    return (impl_.get()->*(it->second))(std::string(caller), args.is_object() ? args : no_args);
}

void NativeUi::page_gone(std::string_view window)
{
    impl_->page_gone(window);
}

}  // namespace varnel
