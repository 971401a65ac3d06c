// SPDX-License-Identifier: MIT
#pragma once
// The tray icons pages have made: ids unique across pages, a bound per page, and every icon of a
// page taken out of the tray when its page goes. What an icon shows is set by its owner (the
// native UI operations); this keeps the icons and hands each change to the platform's TrayHost.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native_ui/menu_model.hpp"
#include "ports/native_ui.hpp"

namespace varnel {

struct TrayEntry {
    std::string owner;
    TrayView view;
    MenuNodePtr menu;
    std::unique_ptr<TrayIcon> icon;  // null once removed
};

using TrayPtr = std::shared_ptr<TrayEntry>;

class TrayRegistry {
public:
    using OnClick = std::function<void(const TrayEntry& tray, TrayButton button, std::int32_t x, std::int32_t y)>;
    using OnMenu = std::function<void(std::uint64_t node)>;

    TrayRegistry(TrayHost& host, std::size_t per_page, OnClick on_click, OnMenu on_menu);
    ~TrayRegistry();
    TrayRegistry(const TrayRegistry&) = delete;
    TrayRegistry& operator=(const TrayRegistry&) = delete;

    // A new icon of `owner`, id given or made up; `configure` fills in what it shows before the
    // platform is asked, and its error refuses the icon.
    Result<TrayPtr> create(std::string_view owner, const std::optional<std::string>& id,
                           const std::function<Result<void>(TrayEntry&)>& configure);
    // Any page's icon: ids are unique across pages.
    TrayPtr by_id(std::string_view id) const;
    // False when `owner` has no icon of that id.
    bool remove(std::string_view owner, std::string_view id);
    void release_owner(std::string_view owner);
    // Icons whose menu is a tree the page may have changed: shown again.
    void refresh_menus();
    static void show(TrayEntry& tray);

private:
    TrayHost& host_;
    std::size_t per_page_;
    OnClick on_click_;
    OnMenu on_menu_;
    std::uint64_t next_id_ = 1;
    std::vector<TrayPtr> live_;
};

}  // namespace varnel
