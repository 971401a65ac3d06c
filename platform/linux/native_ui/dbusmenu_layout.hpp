// SPDX-License-Identifier: MIT
#pragma once
// A tray icon's menu as com.canonical.dbusmenu describes it: item ids (0 is the root, then the
// entries depth first), each item's children and properties. Pure: the StatusNotifierItem turns
// this into D-Bus values, adding only the icons' PNG bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ports/native_ui.hpp"

namespace varnel {

// "s", "i", "b" or "aas" (a shortcut: one combination of modifier and key names).
using DbusmenuValue = std::variant<std::string, std::int32_t, bool, std::vector<std::vector<std::string>>>;
using DbusmenuProperties = std::vector<std::pair<std::string, DbusmenuValue>>;

// An accelerator in the core's form ("Ctrl+Shift+O") as modifier names and a GDK key name
// ("Control", "Shift", "o"); the names are those dbusmenu hosts and GDK both use.
struct AcceleratorNames {
    std::vector<std::string> modifiers;
    std::string key;
};
AcceleratorNames accelerator_names(std::string_view accelerator);

// An underscore marks a mnemonic in dbusmenu labels; a literal one is doubled.
std::string dbusmenu_label(std::string_view text);

class DbusmenuLayout {
public:
    DbusmenuLayout() = default;
    explicit DbusmenuLayout(std::optional<std::vector<MenuEntry>> menu);

    // Copies point into the copy's own entries.
    DbusmenuLayout(const DbusmenuLayout& other) : DbusmenuLayout(other.menu_) {}
    DbusmenuLayout& operator=(const DbusmenuLayout& other);

    bool valid(std::int32_t id) const { return id >= 0 && static_cast<std::size_t>(id) < by_id_.size(); }
    std::vector<std::int32_t> children(std::int32_t id) const;
    // Null for the root and for ids that are not valid.
    const MenuEntry* entry(std::int32_t id) const;
    // Those of `names` (all when empty) the item has, in a fixed order; "icon-data" is left to
    // the caller (entry(id)->icon).
    DbusmenuProperties properties(std::int32_t id, const std::vector<std::string>& names) const;
    // The node a "clicked" event on `id` activates: none for the root, separators, submenus and
    // disabled items.
    std::optional<std::uint64_t> clicked(std::int32_t id) const;

    const std::optional<std::vector<MenuEntry>>& menu() const { return menu_; }

private:
    void index(const std::vector<MenuEntry>& entries);

    std::optional<std::vector<MenuEntry>> menu_;
    std::vector<const MenuEntry*> by_id_{nullptr};
};

// Whether two menus show the same (hosts are told of a new layout only when they do not).
bool same_menu(const std::optional<std::vector<MenuEntry>>& a, const std::optional<std::vector<MenuEntry>>& b);

}  // namespace varnel
