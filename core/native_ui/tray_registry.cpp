// SPDX-License-Identifier: MIT
#include "native_ui/tray_registry.hpp"

#include <algorithm>

namespace varnel {

// Keeps the live tray icons in one list shared by all pages and links each to its platform icon.
// An entry is checked, configured and shown before it joins the list, so a failed creation leaves
// nothing registered. Platform clicks and menu choices come back through callbacks that use this
// object, which must therefore outlive the icons.
TrayRegistry::TrayRegistry(TrayHost& host, std::size_t per_page, OnClick on_click, OnMenu on_menu)
    : host_(host), per_page_(per_page), on_click_(std::move(on_click)), on_menu_(std::move(on_menu))
{
}

TrayRegistry::~TrayRegistry()
{
    // Tray icons leave the tray before the callbacks they hold lose this object.
    for (const auto& tray : live_) {
        // Handles may still share the entry, so dropping the list alone might not destroy the
        // icon.
        tray->icon.reset();
    }
}

Result<TrayPtr> TrayRegistry::create(std::string_view owner, const std::optional<std::string>& id,
                                     const std::function<Result<void>(TrayEntry&)>& configure)
{
    // The counter advances even when an id is given, because the fallback is built either way:
    // after one call with an id, the next without one gets "tray-2".
    const std::string name = id.value_or("tray-" + std::to_string(next_id_++));
    if (name.empty()) {
        return make_error("invalid argument `id`: expected a non-empty string");
    }
    if (by_id(name) != nullptr) {
        return make_error("a tray icon with id `" + name + "` already exists");
    }
    const auto owned = static_cast<std::size_t>(
        std::count_if(live_.begin(), live_.end(), [&](const auto& t) { return t->owner == owner; }));
    if (owned >= per_page_) {
        return make_error("too many tray icons (" + std::to_string(per_page_) + ")");
    }
    auto tray = std::make_shared<TrayEntry>();
    tray->owner = std::string(owner);
    tray->view.id = name;
    if (auto configured = configure(*tray); !configured) {
        return make_error(configured.error());
    }
    // The entry owns the icon, so a shared pointer in the icon's callbacks could keep both alive
    // forever.
    std::weak_ptr<TrayEntry> weak = tray;
    TrayCallbacks callbacks{
        .on_click =
            [this, weak](TrayButton button, std::int32_t x, std::int32_t y) {
                // Drops clicks that arrive before the icon is stored below or after it has been
                // removed.
                if (auto t = weak.lock(); t && t->icon && on_click_) {
                    on_click_(*t, button, x, y);
                }
            },
        .on_menu_activate =
            [this](std::uint64_t node) {
                if (on_menu_) {
                    on_menu_(node);
                }
            },
    };
    auto icon = host_.create(tray->view, std::move(callbacks));
    if (!icon) {
        return make_error(icon.error());
    }
    tray->icon = std::move(icon).value();
    live_.push_back(tray);
    return tray;
}

TrayPtr TrayRegistry::by_id(std::string_view id) const
{
    const auto it = std::find_if(live_.begin(), live_.end(), [&](const auto& t) { return t->view.id == id; });
    return it == live_.end() ? nullptr : *it;
}

bool TrayRegistry::remove(std::string_view owner, std::string_view id)
{
    // Owner and id must both match, so a page cannot remove another page's icon.
    const auto it =
        std::find_if(live_.begin(), live_.end(), [&](const auto& t) { return t->view.id == id && t->owner == owner; });
    if (it == live_.end()) {
        return false;
    }
    (*it)->icon.reset();
    live_.erase(it);
    return true;
}

void TrayRegistry::release_owner(std::string_view owner)
{
    for (auto it = live_.begin(); it != live_.end();) {
        if ((*it)->owner == owner) {
            (*it)->icon.reset();
            // erase() invalidates the iterator and returns the next one, so only the other branch
            // advances.
            it = live_.erase(it);
        } else {
            ++it;
        }
    }
}

void TrayRegistry::refresh_menus()
{
    for (const auto& tray : live_) {
        if (tray->menu && tray->icon) {
            // The view holds a rendered copy, so edits to the tree stay unseen until it is
            // rendered again.
            tray->view.menu = MenuModel::render(*tray->menu);
            tray->icon->update(tray->view);
        }
    }
}

void TrayRegistry::show(TrayEntry& tray)
{
    if (tray.icon) {
        tray.icon->update(tray.view);
    }
}

}  // namespace varnel
