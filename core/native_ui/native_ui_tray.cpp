// SPDX-License-Identifier: MIT
// The tray operations: icons made, looked up, changed and removed by their pages.
#include "native_ui/native_ui_impl.hpp"

#include <algorithm>
#include <utility>

#include "bridge/path_ops.hpp"

namespace varnel {

// Carries out page requests on tray icons by joining the registry, which keeps the live icons,
// with the handle table, which gives pages numbers for them. Creating and changing an icon share
// one step that writes the options into the entry's view, and the registry then passes that view
// to the platform. A handle shares ownership of its entry and can outlive the icon, so a null icon
// pointer marks a removed one.
std::vector<ArgSpec> NativeUi::Impl::tray_options() const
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
Result<void> NativeUi::Impl::apply_tray_options(std::string_view caller, TrayEntry& tray, const Json& args)
{
    // Both handle lookups and the path check come before the first write to the entry, so an error
    // from them leaves an existing tray as it was.
    auto icon = handles_.find_optional<ImagePtr>(caller, args, "icon", "image");
    if (!icon) {
        return make_error(icon.error());
    }
    auto menu = handles_.find_optional<MenuNodePtr>(caller, args, "menu", "menu");
    // An empty pointer passes, since it means no menu. The refusal overwrites the lookup result,
    // so the check below reports either failure.
    if (menu && *menu && !(*menu)->is_container()) {
        menu = make_error("tray menu: the handle is not a menu");
    }
    if (!menu) {
        return make_error(menu.error());
    }
    std::string temp_dir = tray.view.temp_dir;
    if (args.contains("temp_dir_path")) {
        // Left empty when the key holds no string, which gives the host's default folder; an
        // absent key keeps the current one.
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
    // find_optional returns an empty pointer for an absent key and for null alike, so contains()
    // is what separates keeping the icon from clearing it.
    if (args.contains("icon")) {
        tray.view.icon = *icon;
    }
    if (args.contains("menu")) {
        // The tree is kept beside its rendered copy because TrayRegistry::refresh_menus renders
        // from it again.
        tray.menu = *menu;
        tray.view.menu = tray.menu ? std::optional(MenuModel::render(*tray.menu)) : std::nullopt;
    }
    return {};
}

CommandResult NativeUi::Impl::tray_new(std::string_view caller, const Json& args)
{
    auto tray = trays_.create(caller, string_arg(args, "id"),
                              [&](TrayEntry& entry) { return apply_tray_options(caller, entry, args); });
    if (!tray) {
        return make_error(tray.error());
    }
    auto rid = handles_.add(caller, *tray);
    // The icon is already live here, so it is taken out again rather than left showing after a
    // failed call.
    if (!rid) {
        (void)trays_.remove(caller, (*tray)->view.id);
        return make_error(rid.error());
    }
    return Json{{"rid", *rid}, {"id", (*tray)->view.id}};
}

CommandResult NativeUi::Impl::tray_get_by_id(std::string_view caller, const Json& args)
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

CommandResult NativeUi::Impl::tray_remove_by_id(std::string_view caller, const Json& args)
{
    return Json(trays_.remove(caller, args.at("id").get_ref<const std::string&>()));
}

// Every tray.set_* operation: the keys it declares, and any other option given with them.
CommandResult NativeUi::Impl::tray_set(std::string_view caller, const Json& args)
{
    auto tray = handles_.find<TrayPtr>(caller, args, "rid", "tray icon");
    if (!tray) {
        return make_error(tray.error());
    }
    // After tray_remove_by_id a handle still finds the entry, but there is no icon left to update.
    if (!(*tray)->icon) {
        return make_error("the tray icon has been removed");
    }
    if (auto applied = apply_tray_options(caller, **tray, args); !applied) {
        return make_error(applied.error());
    }
    TrayRegistry::show(**tray);
    return Json(nullptr);
}

void NativeUi::Impl::tray_clicked(const TrayEntry& tray, TrayButton button, std::int32_t x, std::int32_t y)
{
    send_(tray.owner, "tray-click",
          Json{{"id", tray.view.id},
               {"button", button == TrayButton::left ? "left" : "middle"},
               {"position", {{"x", x}, {"y", y}}}});
}

}  // namespace varnel
