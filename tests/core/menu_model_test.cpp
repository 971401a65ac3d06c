// SPDX-License-Identifier: MIT
// The menu model on its own: options in, a tree out, as the platform is shown it; refusals leave
// nothing built; the nodes a page holds count against it until they are gone.
#include "native_ui/menu_model.hpp"

#include <gtest/gtest.h>

#include <map>

namespace varnel {
namespace {

// Renders a tree as text: "Open[Ctrl+O] Dark(x) - More{Deep}" (check state, separators, submenus).
std::string shape(const std::vector<MenuEntry>& entries)
{
    std::string out;
    for (const auto& entry : entries) {
        // The space is added only once something has been written, so the first entry has none
        // before it, and neither does one that follows entries rendered as nothing.
        if (!out.empty()) {
            out += ' ';
        }
        // The separator and submenu cases use `continue`, which goes to the next entry and skips
        // the suffixes below, while check items and items `break` out to them. An accelerator or a
        // disabled state on a separator or submenu therefore never shows in the text, and a test
        // that needs to see one must read the entry itself.
        switch (entry.kind) {
        case MenuEntryKind::separator: out += '-'; continue;
        case MenuEntryKind::submenu: out += entry.text + "{" + shape(entry.children) + "}"; continue;
        case MenuEntryKind::check: out += entry.text + (entry.checked ? "(x)" : "( )"); break;
        case MenuEntryKind::item: out += entry.text; break;
        }
        if (!entry.accelerator.empty()) {
            out += "[" + entry.accelerator + "]";
        }
        if (!entry.enabled) {
            out += "~";
        }
    }
    return out;
}

// Both parameterized suites and the plain tests below derive from this fixture or use it directly,
// so each test starts with its own model and an empty handle table.
class MenuModelTest : public ::testing::Test {
protected:
    // Handles are plain numbers here: the test's own table of nodes it has made.
    MenuLookups lookups()
    {
        // The lambda captures `this`, so it reads `held` when the model calls it. A test can add
        // handles after its first `make` and the next `lookups()` sees them, but the result must
        // not outlive the fixture.
        return MenuLookups{
            .node = [this](const Json& item) -> Result<MenuNodePtr> {
                const auto it = held.find(item.at("rid").get<int>());
                if (it == held.end()) {
                    return make_error("no open menu item with handle " + item.at("rid").dump());
                }
                return it->second;
            },
            .image = [](const Json& options, std::string_view key) -> Result<ImagePtr> {
                // An image key is refused whatever its value, which is how the "icon" row gets its
                // error. Without the key the answer is success with an empty pointer, so items
                // that have no icon still build.
                if (options.contains(key)) {
                    return make_error("no open image");
                }
                return ImagePtr{};
            },
        };
    }

    // A refusal is recorded without ending the test, because a helper that returns a value cannot
    // use ASSERT. The caller gets nullptr and has to check it before dereferencing where a refusal
    // is possible.
    MenuNodePtr make(const Json& options, NodeKind kind = NodeKind::menu, std::string_view owner = "main")
    {
        auto made = model.create(owner, kind, options, lookups());
        EXPECT_TRUE(made.ok()) << made.error();
        return made.ok() ? *made : nullptr;
    }

    std::string refused(const Json& options, NodeKind kind = NodeKind::menu)
    {
        auto made = model.create("main", kind, options, lookups());
        EXPECT_FALSE(made.ok());
        // An unexpected success yields "", which also fails the comparison with the expected
        // message in the caller.
        return made.ok() ? "" : made.error();
    }

    // The limits are small so that a short literal can cross each of them. `held` is declared
    // after the model and is therefore destroyed first, letting go of its nodes while the model
    // still exists.
    MenuModel model{MenuLimits{.nodes_per_page = 12, .children = 4, .depth = 2, .text_length = 16}};
    std::map<int, MenuNodePtr> held;
};

struct BuildCase {
    const char* name;
    Json options;
    const char* shape;
};

class MenuModelBuilds : public MenuModelTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(MenuModelBuilds, OptionsBecomeTheTreeThePlatformShows)
{
    const auto menu = make(GetParam().options);
    // This has to be ASSERT: the next line dereferences the pointer.
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(shape(MenuModel::render(*menu)), GetParam().shape);
}

// In "kinds_from_keys" only the separator names its kind: "checked" makes a check item and "items"
// a submenu, and "cmdorctrl+o" comes back normalized as "Ctrl+O". "deepest_allowed" nests submenu
// T in submenu S, exactly the 2 levels permitted, and T stays a submenu though its list is empty.
// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuModelBuilds,
    ::testing::Values(
        BuildCase{"empty", Json::object(), ""},
        BuildCase{"kinds_from_keys",
                  {{"items",
                    {{{"text", "Open"}, {"accelerator", "cmdorctrl+o"}},
                     {{"text", "Dark"}, {"checked", true}},
                     {{"kind", "separator"}},
                     {{"text", "More"}, {"items", {{{"text", "Deep"}}}}}}}},
                  "Open[Ctrl+O] Dark(x) - More{Deep}"},
        BuildCase{"explicit_kind_wins", {{"items", {{{"kind", "item"}, {"text", "A"}, {"checked", true}}}}}, "A"},
        BuildCase{"disabled", {{"items", {{{"text", "Off"}, {"enabled", false}}}}}, "Off~"},
        BuildCase{"deepest_allowed", {{"items", {{{"text", "S"}, {"items", {{{"text", "T"}, {"items", Json::array()}}}}}}}},
                  "S{T{}}"}),
    [](const auto& row) { return std::string(row.param.name); });

struct RefuseCase {
    const char* name;
    Json options;
    const char* error;
};

class MenuModelRefuses : public MenuModelTest, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(MenuModelRefuses, AndBuildsNothing)
{
    EXPECT_EQ(refused(GetParam().options), GetParam().error);
    // The count must be back at zero even when the fault lies deep in the options, after other
    // nodes may have been counted.
    EXPECT_EQ(model.nodes_held("main"), 0u);
}

// The limit rows go just past one limit each. "text_too_long" has 17 bytes against 16,
// "too_many_children" 5 items against 4, and "too_deep" a third submenu level against 2.
// "too_many_nodes" keeps every list within 4 children and needs 1 menu + 3 submenus + 4 + 4 + 2
// items = 14 nodes against 12. Changing the fixture's limits means changing these rows and the
// numbers in their messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuModelRefuses,
    ::testing::Values(
        RefuseCase{"items_not_array", {{"items", "x"}}, "invalid argument `items`: expected an array of items"},
        RefuseCase{"item_not_object", {{"items", {1}}},
                   "invalid argument `items`: expected objects: item options or item handles"},
        RefuseCase{"menu_as_item", {{"items", {{{"kind", "menu"}}}}},
                   "invalid argument `kind`: expected \"submenu\", \"item\", \"check\" or \"separator\""},
        RefuseCase{"text_too_long", {{"items", {{{"text", "seventeen bytes!!"}}}}},
                   "invalid argument `text`: expected at most 16 bytes"},
        RefuseCase{"bad_accelerator", {{"items", {{{"text", "A"}, {"accelerator", "Ctrl+Nope"}}}}},
                   "bad accelerator `Ctrl+Nope`: unknown key `Nope`"},
        RefuseCase{"separator_accelerator", {{"items", {{{"kind", "separator"}, {"accelerator", "A"}}}}},
                   "only items and check items have accelerators"},
        RefuseCase{"too_many_children", {{"items", Json::array({Json::object(), Json::object(), Json::object(),
                                                                Json::object(), Json::object()})}},
                   "more than 4 items in one menu"},
        RefuseCase{"too_deep",
                   {{"items", {{{"text", "S"}, {"items", {{{"text", "T"}, {"items", {{{"items", Json::array()}}}}}}}}}}},
                   "menu nested deeper than 2 levels"},
        RefuseCase{"too_many_nodes",
                   {{"items", {{{"items", {Json::object(), Json::object(), Json::object(), Json::object()}}},
                               {{"items", {Json::object(), Json::object(), Json::object(), Json::object()}}},
                               {{"items", {Json::object(), Json::object()}}}}}},
                   "too many menu items (12)"},
        RefuseCase{"unknown_handle", {{"items", {{{"rid", 99}}}}}, "no open menu item with handle 99"},
        RefuseCase{"icon", {{"items", {{{"text", "A"}, {"icon", 1}}}}}, "no open image"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MenuModelTest, ExistingItemsMoveInOncePlacedAndNeverIntoThemselves)
{
    // Wider limits keep the refusals below about placement and not about size. The model is
    // replaced before any node is made, so no node belongs to the old one.
    model = MenuModel(MenuLimits{.nodes_per_page = 64, .children = 8, .depth = 8, .text_length = 16});
    const auto menu = make(Json::object());
    const auto sub = make({{"text", "S"}, {"items", {{{"id", "c"}, {"text", "C"}}}}}, NodeKind::submenu);
    // Handle 1 and `sub` are the same node, which is what lets the inserts below try to put the
    // submenu inside itself.
    held[1] = sub;
    held[2] = make({{"text", "L"}}, NodeKind::item);
    held[3] = make(Json::object());

    ASSERT_TRUE(model.insert("main", *menu, 0, {{{"rid", 1}}, {{"rid", 2}}}, lookups()).ok());
    EXPECT_EQ(shape(MenuModel::render(*menu)), "S{C} L");
    // Here `sub` is both already placed and its own target; the message shows that being placed is
    // reported first. It has to be removed before the self-containment check can be reached.
    EXPECT_EQ(model.insert("main", *sub, 0, {{{"rid", 1}}}, lookups()).error(),
              "the item is already in a menu; remove it there first");
    ASSERT_TRUE(MenuModel::remove(*menu, sub).ok());
    // The cycle is indirect: a new submenu holding handle 1 would go into `sub`, which is handle
    // 1. The check has to look below the inserted item, not just at the item.
    EXPECT_EQ(model.insert("main", *sub, 0, {{{"items", {{{"rid", 1}}}}}}, lookups()).error(),
              "a submenu cannot contain itself");
    EXPECT_EQ(model.insert("main", *sub, 0, {{{"rid", 3}}}, lookups()).error(), "a menu cannot be an item; use a submenu");
    const auto other = make(Json::object());
    // Handle 1 is loose again at this point, so neither mention of it is "already in a menu". The
    // repeat within a single call needs its own check.
    EXPECT_EQ(model.insert("main", *other, 0, {{{"rid", 1}}, {{"rid", 1}}}, lookups()).error(),
              "an item may appear only once in a menu");
    EXPECT_TRUE(other->children.empty()) << "a refused insert adds nothing";

    // Positions past the end append; remove_at past the end removes nothing.
    ASSERT_TRUE(model.insert("main", *menu, 99, {{{"text", "End"}}}, lookups()).ok());
    // After `sub` was removed the menu held only L. Position 99 appended End, and position 0 now
    // puts Top in front, giving three children with valid indexes 0 to 2.
    ASSERT_TRUE(model.insert("main", *menu, 0, {{{"text", "Top"}}}, lookups()).ok());
    EXPECT_EQ(shape(MenuModel::render(*menu)), "Top L End");
    EXPECT_EQ(MenuModel::remove_at(*menu, 3), nullptr);
    EXPECT_EQ(MenuModel::remove_at(*menu, 1)->text, "L");
    // `remove_at` took L out of the tree, but `held[2]` still keeps the node alive, so this asks
    // about a live item that has no place in the menu.
    EXPECT_EQ(MenuModel::remove(*menu, held[2]).error(), "that item is not in this menu");
    // A detached submenu keeps its own children: "c" is found by searching from `sub` and no
    // longer by searching from `menu`.
    EXPECT_EQ(MenuModel::find_by_id(*sub, "c")->text, "C");
    EXPECT_EQ(MenuModel::find_by_id(*menu, "c"), nullptr);
}

TEST_F(MenuModelTest, NodesCountAgainstTheirPageUntilGoneAndKeysReachOnlyLiveNodes)
{
    auto menu = make({{"items", {{{"text", "A"}}, {{"text", "B"}}}}});
    // The key is a plain number and keeps nothing alive. The count of 3 below is the menu itself
    // plus A and B.
    const std::uint64_t key = menu->children[0]->key;
    EXPECT_EQ(model.nodes_held("main"), 3u);
    EXPECT_EQ(model.nodes_held("feed"), 0u);
    EXPECT_EQ(model.node(key)->text, "A");

    model.release_owner("main");  // the page went; its menu is still shown somewhere
    EXPECT_EQ(model.nodes_held("main"), 0u);
    EXPECT_NE(model.node(key), nullptr);
    // This was the last pointer to the menu, and its children go with it. Finding nothing by key
    // afterwards shows that the model does not keep nodes alive by itself.
    menu.reset();
    EXPECT_EQ(model.node(key), nullptr);
}

TEST_F(MenuModelTest, DefaultMenuCarriesRolesAndAccelerators)
{
    // With "Close Window" and "Select All" as one item each, the default tree has 16 nodes: the
    // root, 3 submenus and 2 + 8 + 2 entries. One fits in 20, two do not, and Edit's 8 entries
    // just meet the child limit.
    model = MenuModel(MenuLimits{.nodes_per_page = 20, .children = 8, .depth = 8, .text_length = 16});
    auto menu = model.create_default("main");
    ASSERT_TRUE(menu.ok());
    EXPECT_EQ(shape(MenuModel::render(**menu)),
              "File{Close Window Quit} Edit{Undo[Ctrl+Z] Redo[Ctrl+Shift+Z] - Cut[Ctrl+X] Copy[Ctrl+C] Paste[Ctrl+V] - "
              "Select All[Ctrl+A]} Window{Minimize Maximize}");
    EXPECT_EQ(MenuModel::find_by_id(**menu, "copy")->role, "copy");
    // The first tree is still held by `menu`, so its nodes count against "main" and the second is
    // refused.
    EXPECT_EQ(model.create_default("main").error(), "too many menu items (20)");
}

TEST_F(MenuModelTest, AcceleratorsOnlyOnItems)
{
    auto item = make({{"text", "A"}}, NodeKind::item);
    // Modifiers are stored in a fixed order and spelling, whatever order they were given in.
    // Passing nullopt, as below, clears the accelerator to an empty string.
    ASSERT_TRUE(MenuModel::set_accelerator(*item, "shift+ctrl+a").ok());
    EXPECT_EQ(item->accelerator, "Ctrl+Shift+A");
    ASSERT_TRUE(MenuModel::set_accelerator(*item, std::nullopt).ok());
    EXPECT_EQ(item->accelerator, "");
    auto separator = make(Json::object(), NodeKind::separator);
    EXPECT_EQ(MenuModel::set_accelerator(*separator, "A").error(), "only items and check items have accelerators");
}

}  // namespace
}  // namespace varnel
