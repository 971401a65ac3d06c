// SPDX-License-Identifier: MIT
// A tray menu as dbusmenu hosts read it: ids depth first, children, the properties of each kind
// of item, shortcut names, which ids a click reaches. Pure: no bus, no display.
#include "native_ui/dbusmenu_layout.hpp"

#include <gtest/gtest.h>

namespace varnel {
namespace {

// Builds one small menu and checks what a DbusmenuLayout makes of it: ids, properties, children
// and clicks. sample() gives the menu, and props() turns an item's properties into one line of
// text, so that a table row can hold the whole expected answer. The entries carry nodes 11 to 16
// while the layout numbers them 1 to 6 in the same depth-first order, so mixing up the two kinds
// of number makes a check fail. The rest compares shortcut names and whole menus.
MenuEntry entry(std::uint64_t node, MenuEntryKind kind, std::string text, std::vector<MenuEntry> children = {})
{
    MenuEntry e;
    e.node = node;
    e.kind = kind;
    e.text = std::move(text);
    e.children = std::move(children);
    return e;
}

// Show_window [Ctrl+S] / Mute (check) / --- / More > About, Off (disabled)
std::vector<MenuEntry> sample()
{
    auto show = entry(11, MenuEntryKind::item, "Show_window");
    show.accelerator = "Ctrl+S";
    auto mute = entry(12, MenuEntryKind::check, "Mute");
    mute.checked = true;
    auto off = entry(16, MenuEntryKind::item, "Off");
    off.enabled = false;
    return {show, mute, entry(13, MenuEntryKind::separator, ""),
            entry(14, MenuEntryKind::submenu, "More", {entry(15, MenuEntryKind::item, "About"), off})};
}

std::string text(const DbusmenuValue& value)
{
    if (const auto* s = std::get_if<std::string>(&value)) {
        return *s;
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return std::to_string(*i);
    }
    if (const auto* b = std::get_if<bool>(&value)) {
        return *b ? "true" : "false";
    }
    std::string out;
    // What is left is a shortcut: a list of combinations, each a list of key names, so
    // {{"Control", "s"}} gives "Control+s". A value of some other type makes std::get throw, which
    // fails the test.
    for (const auto& combination : std::get<std::vector<std::vector<std::string>>>(value)) {
        for (const auto& name : combination) {
            out += (out.empty() ? "" : "+") + name;
        }
    }
    return out;
}

// "name=value;..." in the layout's order.
std::string props(const DbusmenuLayout& layout, std::int32_t id, const std::vector<std::string>& names = {})
{
    std::string out;
    // Empty `names` asks for every property. Names narrow the answer but do not order it: asking
    // for toggle-state and label still gives label first.
    for (const auto& [name, value] : layout.properties(id, names)) {
        out += name + "=" + text(value) + ";";
    }
    return out;
}

// `props` is the full expected text, so a property too many fails a row just as a missing one
// does.
struct PropsCase {
    const char* name;
    std::int32_t id;
    std::vector<std::string> names;
    const char* props;
};

class DbusmenuProps : public ::testing::TestWithParam<PropsCase> {};

TEST_P(DbusmenuProps, EachKindOfItem)
{
    const DbusmenuLayout layout(sample());
    EXPECT_EQ(props(layout, GetParam().id, GetParam().names), GetParam().props);
}

// Ids in sample(): 0 is the root, 1 Show_window, 2 Mute, 3 the separator, 4 More, 5 About, 6 Off.
// A single underscore in a dbusmenu label marks the mnemonic, so a literal one is doubled. An
// unknown id gives no properties instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbusmenuProps,
    ::testing::Values(
        PropsCase{"root", 0, {}, "children-display=submenu;"},
        PropsCase{"item_mnemonic_and_shortcut", 1, {},
                  "label=Show__window;enabled=true;visible=true;shortcut=Control+s;"},
        PropsCase{"check", 2, {}, "label=Mute;enabled=true;visible=true;toggle-type=checkmark;toggle-state=1;"},
        PropsCase{"separator", 3, {}, "type=separator;"},
        PropsCase{"submenu", 4, {}, "label=More;enabled=true;visible=true;children-display=submenu;"},
        PropsCase{"disabled", 6, {}, "label=Off;enabled=false;visible=true;"},
        PropsCase{"only_asked_for", 2, {"toggle-state", "label"}, "label=Mute;toggle-state=1;"},
        PropsCase{"unknown_id", 99, {}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DbusmenuLayout, IdsAreDepthFirstAndClicksReachOnlyItems)
{
    const DbusmenuLayout layout(sample());
    // The root is no entry of the menu; it only holds the top level. Numbering goes on inside the
    // submenu, so More is 4 and its children are 5 and 6.
    EXPECT_EQ(layout.children(0), (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(layout.children(4), (std::vector<std::int32_t>{5, 6}));
    EXPECT_TRUE(layout.children(1).empty());
    EXPECT_TRUE(layout.valid(6));
    EXPECT_FALSE(layout.valid(7));
    EXPECT_FALSE(layout.valid(-1));

    // A click comes in with a layout id and goes out as the entry's node: id 5 is About, node 15.
    EXPECT_EQ(layout.clicked(5), std::optional<std::uint64_t>(15));
    EXPECT_EQ(layout.clicked(2), std::optional<std::uint64_t>(12));
    // In order: the root, the separator, the submenu, the disabled item, and two ids outside the
    // layout.
    for (const std::int32_t nothing : {0, 3, 4, 6, 7, -1}) {
        EXPECT_FALSE(layout.clicked(nothing).has_value()) << nothing;
    }

    // A copy indexes its own entries.
    DbusmenuLayout copy(std::nullopt);
    // Assigned over an empty layout, so the assignment has to bring the index along with the
    // entries. Different addresses for entry 5 show that the copy does not look into the source,
    // which could be gone before it.
    copy = layout;
    EXPECT_EQ(copy.entry(5)->text, "About");
    EXPECT_NE(copy.entry(5), layout.entry(5));
    EXPECT_TRUE(DbusmenuLayout(std::nullopt).children(0).empty());
}

struct ShortcutCase {
    const char* accelerator;
    std::vector<std::string> modifiers;
    const char* key;
};

class AcceleratorNamesTable : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(AcceleratorNamesTable, AsHostsAndGdkNameThem)
{
    const auto names = accelerator_names(GetParam().accelerator);
    EXPECT_EQ(names.modifiers, GetParam().modifiers);
    EXPECT_EQ(names.key, GetParam().key);
}

// Modifiers keep their order and Ctrl is spelt out; a letter becomes lower case while F5 stays as
// it is. Enter and PageDown take their GDK names, and a key without modifiers gives an empty list.
INSTANTIATE_TEST_SUITE_P(Cases, AcceleratorNamesTable,
                         ::testing::Values(ShortcutCase{"Ctrl+Shift+O", {"Control", "Shift"}, "o"},
                                           ShortcutCase{"Alt+Super+F5", {"Alt", "Super"}, "F5"},
                                           ShortcutCase{"Ctrl+Enter", {"Control"}, "Return"},
                                           ShortcutCase{"PageDown", {}, "Page_Down"},
                                           ShortcutCase{"Ctrl+1", {"Control"}, "1"}));

TEST(DbusmenuLayout, HostsAreToldOfAChangeOnlyWhenTheMenuShowsOtherwise)
{
    auto changed = sample();
    EXPECT_TRUE(same_menu(sample(), sample()));
    // Entry 3 is the submenu, so the comparison has to descend into children to see this.
    changed[3].children[0].text = "About…";
    EXPECT_FALSE(same_menu(sample(), changed));
    // Back to the sample first, so that the check mark is the only difference.
    changed = sample();
    changed[1].checked = false;
    EXPECT_FALSE(same_menu(sample(), changed));
    EXPECT_FALSE(same_menu(sample(), std::nullopt));
    EXPECT_TRUE(same_menu(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace varnel
