// SPDX-License-Identifier: MIT
#include "native_ui/dbusmenu_layout.hpp"

#include <algorithm>
#include <cctype>

namespace varnel {

namespace {

// Numbers the entries of a menu tree and answers dbusmenu questions about them by id.
// DbusmenuLayout owns the tree in menu_, and by_id_ holds pointers into it, with a null slot 0 for
// the root; both must change together. Children, properties and clicks all go through these two,
// while accelerator_names and dbusmenu_label shape the text that properties hands out. same_menu
// compares whole trees without using ids.
bool wanted(const std::vector<std::string>& names, std::string_view name)
{
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Order counts, and so does the node: two menus that look alike but activate different nodes are
// not the same. Submenus are compared by recursion.
bool same_entries(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b)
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

}  // namespace

AcceleratorNames accelerator_names(std::string_view accelerator)
{
    // The core's key names that GDK spells otherwise; letters are lower case in GDK.
    static const std::pair<std::string_view, std::string_view> keys[] = {
        {"Enter", "Return"}, {"Space", "space"}, {"Backspace", "BackSpace"}, {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"}, {"Plus", "plus"}, {"Minus", "minus"}, {"Comma", "comma"},
        {"Period", "period"}, {"Slash", "slash"}, {"Backslash", "backslash"},
    };
    static const std::pair<std::string_view, std::string_view> modifiers[] = {
        {"Ctrl", "Control"}, {"Shift", "Shift"}, {"Alt", "Alt"}, {"Super", "Super"}};
    AcceleratorNames out;
    std::string_view rest = accelerator;
    // Each word before a plus sign is a modifier, and one not in the table is dropped.
    // "Ctrl+Shift+O" gives Control and Shift and leaves "O" as the key.
    for (auto plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
        const std::string_view word = rest.substr(0, plus);
        for (const auto& [ours, name] : modifiers) {
            if (word == ours) {
                out.modifiers.emplace_back(name);
            }
        }
        rest.remove_prefix(plus + 1);
    }
    out.key = std::string(rest);
    // Only single characters are lowered, so "O" becomes "o" but "F5" stays. The cast matters
    // because std::tolower is undefined for negative char values.
    if (out.key.size() == 1) {
        out.key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out.key[0])));
    }
    for (const auto& [ours, gdk] : keys) {
        if (rest == ours) {
            out.key = gdk;
        }
    }
    return out;
}

std::string dbusmenu_label(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '_') {
            out += '_';
        }
    }
    return out;
}

// Indexing waits until the entries have moved into menu_, since by_id_ keeps their addresses.
DbusmenuLayout::DbusmenuLayout(std::optional<std::vector<MenuEntry>> menu) : menu_(std::move(menu))
{
    if (menu_) {
        index(*menu_);
    }
}

DbusmenuLayout& DbusmenuLayout::operator=(const DbusmenuLayout& other)
{
    if (this != &other) {
        menu_ = other.menu_;
        // The old pointers refer to entries just replaced. Back to the root slot alone, so that
        // the new ids start at 1 again.
        by_id_.assign(1, nullptr);
        if (menu_) {
            index(*menu_);
        }
    }
    return *this;
}

// A parent is numbered before its children: File with Open and Quit, followed by Help, gives 1, 2,
// 3 and 4. The entries must not be moved or resized afterwards.
void DbusmenuLayout::index(const std::vector<MenuEntry>& entries)
{
    for (const auto& entry : entries) {
        by_id_.push_back(&entry);
        index(entry.children);
    }
}

std::vector<std::int32_t> DbusmenuLayout::children(std::int32_t id) const
{
    std::vector<std::int32_t> out;
    const std::vector<MenuEntry>* entries = nullptr;
    if (id == 0) {
        entries = menu_ ? &*menu_ : nullptr;
    } else if (const MenuEntry* parent = entry(id)) {
        entries = &parent->children;
    }
    if (entries == nullptr) {
        return out;
    }
    for (const auto& child : *entries) {
        // A child's id is found by its address, not counted from the parent's, because the
        // subtrees of earlier siblings lie between: in a menu of File (Open, Quit) and Help, the
        // root's children are 1 and 4.
        const auto it = std::find(by_id_.begin(), by_id_.end(), &child);
        out.push_back(static_cast<std::int32_t>(it - by_id_.begin()));
    }
    return out;
}

const MenuEntry* DbusmenuLayout::entry(std::int32_t id) const
{
    return id > 0 && valid(id) ? by_id_[static_cast<std::size_t>(id)] : nullptr;
}

DbusmenuProperties DbusmenuLayout::properties(std::int32_t id, const std::vector<std::string>& names) const
{
    DbusmenuProperties out;
    const auto add = [&](const char* name, DbusmenuValue value) {
        if (wanted(names, name)) {
            out.emplace_back(name, std::move(value));
        }
    };
    // The root has no MenuEntry, so it is answered before the lookup, even when there is no menu.
    if (id == 0) {
        add("children-display", std::string("submenu"));
        return out;
    }
    const MenuEntry* item = entry(id);
    if (item == nullptr) {
        return out;
    }
    if (item->kind == MenuEntryKind::separator) {
        add("type", std::string("separator"));
        return out;
    }
    add("label", dbusmenu_label(item->text));
    add("enabled", item->enabled);
    add("visible", true);
    if (item->kind == MenuEntryKind::check) {
        add("toggle-type", std::string("checkmark"));
        add("toggle-state", std::int32_t{item->checked ? 1 : 0});
    }
    if (item->kind == MenuEntryKind::submenu) {
        add("children-display", std::string("submenu"));
    }
    if (!item->accelerator.empty()) {
        auto names_of = accelerator_names(item->accelerator);
        // The key name goes last in the one combination: "Ctrl+Shift+O" becomes {{"Control",
        // "Shift", "o"}}.
        names_of.modifiers.push_back(std::move(names_of.key));
        add("shortcut", std::vector<std::vector<std::string>>{std::move(names_of.modifiers)});
    }
    return out;
}

std::optional<std::uint64_t> DbusmenuLayout::clicked(std::int32_t id) const
{
    const MenuEntry* item = entry(id);
    if (item == nullptr || item->kind == MenuEntryKind::separator || item->kind == MenuEntryKind::submenu ||
        !item->enabled) {
        return std::nullopt;
    }
    return item->node;
}

bool same_menu(const std::optional<std::vector<MenuEntry>>& a, const std::optional<std::vector<MenuEntry>>& b)
{
    // No menu and an empty menu count as different; two absent menus are the same.
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || same_entries(*a, *b);
}

}  // namespace varnel
