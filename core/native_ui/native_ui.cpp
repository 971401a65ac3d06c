// SPDX-License-Identifier: MIT
#include "native_ui/native_ui.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "native_ui/base64.hpp"
#include "native_ui/native_ui_impl.hpp"

namespace varnel {

namespace {

// Registers the image, menu, tray and resource operations, carries out the image ones, and handles
// clicks and the end of a page. A call arrives with the caller's window label and its arguments,
// and goes from the command table through a member pointer to a method of Impl, which answers with
// JSON or an error. Clicks come the other way: activate() finds the node by key, tells the page
// that owns it and runs the node's role. Window menus on show are kept in window_menus_, which
// refresh() renders again and page_gone() clears of one page's entries.
const std::vector<std::string> kNodeKinds = {"menu", "submenu", "item", "check", "separator"};

// `first`, then those of `rest` whose keys `first` does not already declare.
std::vector<ArgSpec> with(std::vector<ArgSpec> first, const std::vector<ArgSpec>& rest)
{
    // A key in `first` wins: tray.set_visible lists `visible` as required, and that stands
    // whatever the tray options say about the same key. The check runs against the growing list,
    // so a key repeated within `rest` goes in once.
    for (const auto& declared : rest) {
        if (std::none_of(first.begin(), first.end(), [&](const ArgSpec& s) { return s.key == declared.key; })) {
            first.push_back(declared);
        }
    }
    return first;
}

}  // namespace

// Handles, trays and window menus go first, so the references they hold are dropped before the
// image store and the menu model are told to release the owner.
void NativeUi::Impl::page_gone(std::string_view window)
{
    handles_.release_owner(window);
    trays_.release_owner(window);
    for (auto it = window_menus_.begin(); it != window_menus_.end();) {
        // The owner is the page that set the menu, which need not be in the window that shows it.
        // If the page in "main" put its menu on "main" and "settings", both entries go when that
        // page goes.
        if (it->second.owner == window) {
            (void)menus_.set_window_menu(it->first, std::nullopt);
            // The platform call needs the entry's key, so the erase comes after it. erase()
            // already gives the next entry, which is why only the other branch advances.
            it = window_menus_.erase(it);
        } else {
            ++it;
        }
    }
    images_.release_owner(window);
    model_.release_owner(window);
}

CommandResult NativeUi::Impl::image_new(std::string_view caller, const Json& args)
{
    // Both sides are declared in add_ops() as integers from 1 to image_side, so neither zero nor a
    // negative number is expected in these unsigned reads.
    return image_handle(caller, images_.from_rgba(caller, args.at("width").get<std::uint32_t>(),
                                                  args.at("height").get<std::uint32_t>(),
                                                  args.at("rgba").get<std::string>()));
}

CommandResult NativeUi::Impl::image_from_bytes(std::string_view caller, const Json& args)
{
    return image_handle(caller, images_.from_bytes(caller, args.at("bytes").get<std::string>()));
}

CommandResult NativeUi::Impl::image_from_path(std::string_view caller, const Json& args)
{
    return image_handle(caller, images_.from_path(caller, args.at("path").get<std::string>()));
}

CommandResult NativeUi::Impl::image_rgba(std::string_view caller, const Json& args)
{
    auto image = handles_.find<ImagePtr>(caller, args, "rid", "image");
    if (!image) {
        return make_error(image.error());
    }
    return Json(base64_encode((*image)->rgba));
}

CommandResult NativeUi::Impl::image_size(std::string_view caller, const Json& args)
{
    auto image = handles_.find<ImagePtr>(caller, args, "rid", "image");
    if (!image) {
        return make_error(image.error());
    }
    return size_json(**image);
}

// Common end of the three operations that make an image. An error from the store passes straight
// through; otherwise the page gets the size object with the new handle added as "rid".
CommandResult NativeUi::Impl::image_handle(std::string_view caller, Result<ImagePtr> image)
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

// Menus on show follow every change of what they hold.
void NativeUi::Impl::refresh()
{
    // Each shown menu is rendered whole, whichever node changed, and a window that refuses its
    // menu does not stop the others. Pop-ups are not in this map: they get their entries once, in
    // menu_popup().
    for (const auto& [window, shown] : window_menus_) {
        (void)menus_.set_window_menu(window, MenuModel::render(*shown.menu));
    }
    trays_.refresh_menus();
}

// `window` is where the choice was made, or empty when it came from a tray menu. The model keeps
// nodes by weak pointer, so a click on a node that no longer exists finds null and ends here, as
// does one on a disabled node.
void NativeUi::Impl::activate(std::uint64_t key, std::string_view window)
{
    auto node = model_.node(key);
    if (!node || !node->enabled) {
        return;
    }
    Json payload{{"id", node->id}};
    if (node->kind == NodeKind::check) {
        // The state flips before the payload is filled, so the page hears the new value: an
        // unchecked item that is clicked sends checked true. The refresh then brings the other
        // places showing this node into line.
        node->checked = !node->checked;
        payload["checked"] = node->checked;
        refresh();
    }
    // Copied before the callback runs, so the role carried out afterwards is the one the node had
    // when it was clicked.
    const std::string owner = node->owner;
    const std::string role = node->role;
    send_(owner, "menu-click", payload);
    if (!role.empty()) {
        // A tray click names no window, so the role acts on the window of the page that owns the
        // node.
        run_role(role, window.empty() ? std::string_view(owner) : window);
    }
}

void NativeUi::Impl::run_role(const std::string& role, std::string_view label)
{
    Window* window = windows_.window(label);
    // Tested before the null check because quitting needs no window; the other roles do nothing
    // once the window is gone.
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
        // Any role not named above is passed on as an edit command, so a new window role needs its
        // own branch before this one.
        menus_.run_edit_command(label, role);
    }
}

CommandResult NativeUi::Impl::resources_close(std::string_view caller, const Json& args)
{
    // Dereferenced without a check because the table declares "rid" as a required handle.
    const Rid rid = *handle_arg(args, "rid");
    if (!handles_.close(caller, rid)) {
        return make_error("no open resource with handle " + std::to_string(rid));
    }
    return Json(nullptr);
}

void NativeUi::Impl::add_ops(CommandTable& table)
{
    const auto side = static_cast<std::int64_t>(limits_.image_side);
    const std::size_t text = limits_.text_length;
    const ArgSpec rid = arg::handle("rid");
    const ArgSpec label = arg::optional(arg::string("label", 256));
    // Starts at 0, which leaves negative numbers free for add_items() to mean the end of the menu.
    const ArgSpec position = arg::integer("position", 0, 0x7fffffff);
    const auto tray = tray_options();
    // Each row gives the name, the argument specs and the method. Methods read required arguments
    // with at() and no further check, so a spec and its method have to change together.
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
    // `ops` is local, so the member pointer is copied into the lambda. The captured `this` is why
    // the object must outlive the table's use.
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

// Defined here, where Impl is a complete type, since unique_ptr needs that to delete it.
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
