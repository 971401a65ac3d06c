// SPDX-License-Identifier: MIT
#include "native_ui/menu_model.hpp"

#include <algorithm>

#include "bridge/arg_spec.hpp"
#include "native_ui/accelerator.hpp"

namespace varnel {

namespace {

// Builds and edits the menu trees of pages and turns them into entries for display. JSON is first
// parsed into a tree of ItemPlan, which changes no menu; the plan is then checked for depth, node
// count and reused items, and only after that do build and attach make nodes and link them. A
// parent owns its children through shared pointers, while a child points back with a plain pointer
// that must be cleared whenever the two part. The key index holds nodes weakly, and each owner's
// node count is shared with the nodes themselves.
constexpr NodeKind kKinds[] = {NodeKind::menu, NodeKind::submenu, NodeKind::item, NodeKind::check,
                               NodeKind::separator};

// The inverse of kind_name over kKinds. A kind missing from that list comes back as unknown even
// if kind_name can spell it.
NodeKind kind_from(std::string_view name)
{
    for (const NodeKind kind : kKinds) {
        if (name == kind_name(kind)) {
            return kind;
        }
    }
    return NodeKind::unknown;
}

// Counts levels of containers: an item is 0, an empty submenu or one with plain items is 1, and a
// menu holding that submenu is 2.
int node_height(const MenuNode& node)
{
    int deepest = 0;
    for (const auto& child : node.children) {
        deepest = std::max(deepest, node_height(*child));
    }
    return node.is_container() ? deepest + 1 : 0;
}

Error too_deep(int depth)
{
    return make_error("menu nested deeper than " + std::to_string(depth) + " levels");
}

Error too_many_children(std::size_t children)
{
    return make_error("more than " + std::to_string(children) + " items in one menu");
}

// Sets both directions of the link, which must always agree. It checks nothing: `at` must not
// exceed the number of children, and can_attach must have accepted a reused child beforehand.
void attach(MenuNode& parent, const MenuNodePtr& child, std::size_t at)
{
    child->parent = &parent;
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(at), child);
}

Result<void> can_attach(const MenuNode& child, const MenuNode* into)
{
    if (child.kind == NodeKind::menu) {
        return make_error("a menu cannot be an item; use a submenu");
    }
    if (child.parent != nullptr) {
        return make_error("the item is already in a menu; remove it there first");
    }
    // Walks from the target up to its root. Finding the child on that path means the tree would
    // become a cycle, which the recursive walks here would not survive and whose shared pointers
    // would not be released. With a null `into` there is no path to walk.
    for (const MenuNode* at = into; at != nullptr; at = at->parent) {
        if (at == &child) {
            return make_error("a submenu cannot contain itself");
        }
    }
    return {};
}

struct DefaultItem {
    const char* id;
    const char* text;
    const char* accelerator;
};

}  // namespace

const char* kind_name(NodeKind kind)
{
    switch (kind) {
    case NodeKind::menu: return "menu";
    case NodeKind::submenu: return "submenu";
    case NodeKind::item: return "item";
    case NodeKind::check: return "check";
    case NodeKind::separator: return "separator";
    case NodeKind::unknown: break;
    }
    return "item";
}

MenuModel::MenuModel(MenuLimits limits)
    : limits_(limits),
      item_fields_{arg::optional(arg::string("id", 256)), arg::optional(arg::string("text", limits.text_length)),
                   arg::optional(arg::boolean("enabled")), arg::optional(arg::boolean("checked")),
                   arg::optional(arg::string("accelerator", 64))}
{
}

// Gives back the unit that new_node took; `usage` is used without a test, so it has to be set on
// every node. Children may outlive this node through other holders, so their back pointers are
// cleared here. Otherwise they would dangle, and can_attach would go on refusing them.
MenuNode::~MenuNode()
{
    --usage->nodes;
    for (const auto& child : children) {
        child->parent = nullptr;
    }
}

// A parsed item description: a new node or one that exists.
struct MenuModel::ItemPlan {
    MenuNodePtr existing;
    NodeKind kind = NodeKind::item;
    std::optional<std::string> id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;
    ImagePtr icon;
    std::vector<ItemPlan> children;

    // An existing item costs nothing, as it was counted when it was made. A new submenu with two
    // new items and one existing item gives 3.
    std::size_t new_nodes() const
    {
        std::size_t n = existing ? 0 : 1;
        for (const auto& child : children) {
            n += child.new_nodes();
        }
        return n;
    }

    // Follows the same counting as node_height, but crosses from the plan into the real tree where
    // an existing node is named.
    int height() const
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

    void collect_existing(std::vector<const MenuNode*>& out) const
    {
        if (existing) {
            out.push_back(existing.get());
        }
        for (const auto& child : children) {
            child.collect_existing(out);
        }
    }

    // Existing items named anywhere in the plan, about to go under `into` (null: a new menu).
    Result<void> check_existing(const MenuNode* into) const
    {
        std::vector<const MenuNode*> nodes;
        collect_existing(nodes);
        // Sorting puts equal pointers side by side, so one pass finds an item named twice.
        // can_attach alone would miss this, because neither mention has a parent until building
        // starts.
        std::sort(nodes.begin(), nodes.end());
        if (std::adjacent_find(nodes.begin(), nodes.end()) != nodes.end()) {
            return make_error("an item may appear only once in a menu");
        }
        // Each reused node goes somewhere below `into`, however deep in the plan it stands, so one
        // walk up from `into` serves for all of them. The parent test also refuses a node that
        // still sits inside another reused node.
        for (const MenuNode* node : nodes) {
            if (auto ok = can_attach(*node, into); !ok) {
                return ok;
            }
        }
        return {};
    }
};

// Recurses with parse_children, one level of `items` at a time. `depth` is the level of the item
// being read, 0 for what create makes, and testing it first bounds the recursion whatever the JSON
// holds.
Result<MenuModel::ItemPlan> MenuModel::parse(std::string_view owner, const Json& options, int depth, NodeKind kind,
                                             const MenuLookups& lookups) const
{
    if (depth > limits_.depth) {
        return too_deep(limits_.depth);
    }
    if (auto checked = check_fields(item_fields_, options); !checked) {
        return make_error(checked.error());
    }
    auto icon = lookups.image(options, "icon");
    if (!icon) {
        return make_error(icon.error());
    }
    ItemPlan plan;
    plan.kind = kind;
    plan.id = string_arg(options, "id");
    plan.text = string_arg(options, "text").value_or("");
    plan.enabled = bool_arg(options, "enabled").value_or(true);
    plan.checked = bool_arg(options, "checked").value_or(false);
    plan.icon = *icon;
    if (const auto accelerator = string_arg(options, "accelerator")) {
        if (kind != NodeKind::item && kind != NodeKind::check) {
            return make_error("only items and check items have accelerators");
        }
        auto normal = normalise_accelerator(*accelerator);
        if (!normal) {
            return make_error(normal.error());
        }
        plan.accelerator = std::move(normal).value();
    }
    // A null `items` counts as absent, so it is accepted for any kind and gives no children.
    if (const auto items = options.find("items"); items != options.end() && !items->is_null()) {
        if (kind != NodeKind::menu && kind != NodeKind::submenu) {
            return make_error("only menus and submenus have `items`");
        }
        auto children = parse_children(owner, *items, depth + 1, lookups);
        if (!children) {
            return make_error(children.error());
        }
        plan.children = std::move(children).value();
    }
    return plan;
}

Result<std::vector<MenuModel::ItemPlan>> MenuModel::parse_children(std::string_view owner, const Json& items,
                                                                   int depth, const MenuLookups& lookups) const
{
    if (!items.is_array()) {
        return invalid_arg("items", "an array of items");
    }
    if (items.size() > limits_.children) {
        return too_many_children(limits_.children);
    }
    static const std::vector<ArgSpec> kind_field = {
        arg::optional(arg::choice("kind", {"submenu", "item", "check", "separator"}))};
    std::vector<ItemPlan> out;
    for (const Json& item : items) {
        if (!item.is_object()) {
            return invalid_arg("items", "objects: item options or item handles");
        }
        // An object with a `rid` stands for an existing item. Its other fields are not read by
        // this function, and its depth is not tested here; height() takes it into account later.
        if (item.contains("rid")) {
            auto node = lookups.node(item);
            if (!node) {
                return make_error(node.error());
            }
            ItemPlan existing;
            existing.existing = *node;
            out.push_back(std::move(existing));
            continue;
        }
        if (auto checked = check_fields(kind_field, item); !checked) {
            return make_error(checked.error());
        }
        // Without a `kind` the fields decide, `items` before `checked`: {"text": "Bold",
        // "checked": false} becomes a check item although the value is false. An explicit `kind`
        // wins, so "item" together with a list of `items` is refused in parse.
        NodeKind kind = item.contains("items") ? NodeKind::submenu
                        : item.contains("checked") ? NodeKind::check
                                                   : NodeKind::item;
        if (const auto named = string_arg(item, "kind")) {
            kind = kind_from(*named);
        }
        auto plan = parse(owner, item, depth, kind, lookups);
        if (!plan) {
            return make_error(plan.error());
        }
        out.push_back(std::move(plan).value());
    }
    return out;
}

Result<MenuNodePtr> MenuModel::create(std::string_view owner, NodeKind kind, const Json& options,
                                      const MenuLookups& lookups)
{
    auto plan = parse(owner, options, 0, kind, lookups);
    if (!plan) {
        return make_error(plan.error());
    }
    // parse has seen only the levels written out in the JSON, while a reused node brings its own.
    // With a limit of 2, a menu over two nested submenus over an existing submenu of plain items
    // has height 4, and 4 > 3 refuses it.
    if (plan->height() > limits_.depth + 1) {
        return too_deep(limits_.depth);
    }
    // Everything that could refuse the plan, so that building it cannot fail half-way.
    if (auto room = check_nodes(owner, plan->new_nodes()); !room) {
        return make_error(room.error());
    }
    if (auto ok = plan->check_existing(nullptr); !ok) {
        return make_error(ok.error());
    }
    return build(owner, *plan);
}

Result<MenuNodePtr> MenuModel::create_default(std::string_view owner)
{
    // An empty id marks a separator. The accelerators go into the nodes without passing through
    // normalise_accelerator, so they must be written here in its output form, such as
    // Ctrl+Shift+Z.
    static const std::vector<std::pair<const char*, std::vector<DefaultItem>>> layout = {
        {"File", {{"close-window", "Close Window", ""}, {"quit", "Quit", ""}}},
        {"Edit",
         {{"undo", "Undo", "Ctrl+Z"}, {"redo", "Redo", "Ctrl+Shift+Z"}, {"", "", ""}, {"cut", "Cut", "Ctrl+X"},
          {"copy", "Copy", "Ctrl+C"}, {"paste", "Paste", "Ctrl+V"}, {"", "", ""}, {"select-all", "Select All", "Ctrl+A"}}},
        {"Window", {{"minimize", "Minimize", ""}, {"maximize", "Maximize", ""}}},
    };
    // The root, then each submenu with its entries: 1 + 3 + 9 + 3 = 16 nodes. Asking for all of
    // them at once means the default menu is made whole or not at all.
    std::size_t count = 1;
    for (const auto& [title, items] : layout) {
        count += 1 + items.size();
    }
    if (auto room = check_nodes(owner, count); !room) {
        return make_error(room.error());
    }
    auto root = new_node(owner, NodeKind::menu, "default-menu");
    for (const auto& [title, items] : layout) {
        auto sub = new_node(owner, NodeKind::submenu, title);
        sub->text = title;
        for (const auto& item : items) {
            const bool separator = *item.id == '\0';
            auto node = new_node(owner, separator ? NodeKind::separator : NodeKind::item, item.id);
            node->text = item.text;
            // The id doubles as the role, which nodes made from JSON are not given in build.
            node->role = item.id;
            node->accelerator = item.accelerator;
            attach(*sub, node, sub->children.size());
        }
        attach(*root, sub, root->children.size());
    }
    return root;
}

Result<void> MenuModel::insert(std::string_view owner, MenuNode& parent, std::size_t at, const Json& items,
                               const MenuLookups& lookups)
{
    // Counts the parent and everything over it, which is also the level of the new items: 1 when
    // the parent is a root, 2 when it is a submenu directly inside one.
    int above = 0;
    for (const MenuNode* p = &parent; p != nullptr; p = p->parent) {
        ++above;
    }
    auto plans = parse_children(owner, items, above, lookups);
    if (!plans) {
        return make_error(plans.error());
    }
    if (parent.children.size() + plans->size() > limits_.children) {
        return too_many_children(limits_.children);
    }
    // A wrapper that joins the plans so that the height, the duplicate check and the node count
    // cover them together. It is never built itself.
    ItemPlan all;
    all.kind = NodeKind::submenu;
    all.children = std::move(plans).value();
    // The wrapper's own level is taken off. Putting a submenu of plain items into a submenu of a
    // root gives 2 + 2 - 1 = 3, so the limit must be at least 3.
    if (above + all.height() - 1 > limits_.depth) {
        return too_deep(limits_.depth);
    }
    if (auto ok = all.check_existing(&parent); !ok) {
        return ok;
    }
    if (auto nodes = check_nodes(owner, all.new_nodes() - 1); !nodes) {  // less the wrapper
        return nodes;
    }
    // A position past the end means append. Counting `at` up keeps the given order: two items
    // inserted at 1 land at 1 and 2. No refusal can follow from here on, so a refused call leaves
    // the parent as it was.
    at = std::min(at, parent.children.size());
    for (const auto& child : all.children) {
        attach(parent, build(owner, child), at++);
    }
    return {};
}

Result<void> MenuModel::remove(MenuNode& parent, const MenuNodePtr& item)
{
    auto& children = parent.children;
    const auto it = std::find(children.begin(), children.end(), item);
    if (it == children.end()) {
        return make_error("that item is not in this menu");
    }
    (*it)->parent = nullptr;
    children.erase(it);
    return {};
}

MenuNodePtr MenuModel::remove_at(MenuNode& parent, std::size_t at)
{
    auto& children = parent.children;
    if (at >= children.size()) {
        return nullptr;
    }
    // This copy keeps the node alive across the erase, as the parent may have held the last
    // reference. Clearing `parent` is what lets the node be attached again.
    auto node = children[at];
    node->parent = nullptr;
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
    return node;
}

// Searches depth first in display order and returns the first match, so with equal ids the earlier
// one wins, even if it is nested deeper. The id of `menu` itself is not compared.
MenuNodePtr MenuModel::find_by_id(const MenuNode& menu, std::string_view id)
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

Result<void> MenuModel::set_accelerator(MenuNode& node, const std::optional<std::string>& accelerator)
{
    if (node.kind != NodeKind::item && node.kind != NodeKind::check) {
        return make_error("only items and check items have accelerators");
    }
    // Parsed into a local first, so a bad accelerator leaves the old one in place. No value at all
    // clears it.
    std::string normal;
    if (accelerator) {
        auto parsed = normalise_accelerator(*accelerator);
        if (!parsed) {
            return make_error(parsed.error());
        }
        normal = std::move(parsed).value();
    }
    node.accelerator = std::move(normal);
    return {};
}

// Makes a detached copy of the tree below `menu`, without an entry for `menu` itself. Later edits
// to nodes don't show in it, so it must be rendered again after a change. Each entry carries the
// node's key, which node() turns back into the node.
std::vector<MenuEntry> MenuModel::render(const MenuNode& menu)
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
        case NodeKind::item:
        case NodeKind::unknown: entry.kind = MenuEntryKind::item; break;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Null for an unknown key and also for a node that has been destroyed but whose key has not been
// pruned yet.
MenuNodePtr MenuModel::node(std::uint64_t key) const
{
    const auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second.lock();
}

// Nodes still alive keep their reference to the old count and lower that one when they go; the
// next page under this name starts at zero.
void MenuModel::release_owner(std::string_view owner)
{
    if (const auto it = usage_.find(owner); it != usage_.end()) {
        usage_.erase(it);
    }
}

std::size_t MenuModel::nodes_held(std::string_view owner) const
{
    const auto it = usage_.find(owner);
    return it == usage_.end() ? 0 : it->second->nodes;
}

std::shared_ptr<MenuNode::Usage> MenuModel::usage_of(std::string_view owner)
{
    auto& usage = usage_[std::string(owner)];
    if (!usage) {
        usage = std::make_shared<MenuNode::Usage>();
    }
    return usage;
}

// Counts nothing itself; new_node does. `count` must therefore cover everything the caller is
// about to make.
Result<void> MenuModel::check_nodes(std::string_view owner, std::size_t count)
{
    if (usage_of(owner)->nodes + count > limits_.nodes_per_page) {
        return make_error("too many menu items (" + std::to_string(limits_.nodes_per_page) + ")");
    }
    return {};
}

MenuNodePtr MenuModel::new_node(std::string_view owner, NodeKind kind, std::string id)
{
    auto node = std::make_shared<MenuNode>();
    node->usage = usage_of(owner);
    ++node->usage->nodes;
    node->key = next_node_++;
    node->owner = std::string(owner);
    node->kind = kind;
    node->id = std::move(id);
    nodes_[node->key] = node;
    // Keys of nodes that are gone are dropped now and then, so the index stays near the live count.
    if (nodes_.size() > 2 * pruned_at_ + 64) {
        std::erase_if(nodes_, [](const auto& entry) { return entry.second.expired(); });
        pruned_at_ = nodes_.size();
    }
    return node;
}

// Refuses nothing and relies on its callers' checks. A reused node is returned as it is, with its
// own id, owner and children.
MenuNodePtr MenuModel::build(std::string_view owner, const ItemPlan& plan)
{
    if (plan.existing) {
        return plan.existing;
    }
    // The default id is made before new_node runs, so its number is the key the node is about to
    // get: with next_node_ at 7, key 7 and `item-7`.
    auto node = new_node(owner, plan.kind, plan.id.value_or("item-" + std::to_string(next_node_)));
    node->text = plan.text;
    node->enabled = plan.enabled;
    node->checked = plan.checked;
    node->accelerator = plan.accelerator;
    node->icon = plan.icon;
    for (const auto& child : plan.children) {
        attach(*node, build(owner, child), node->children.size());
    }
    return node;
}

}  // namespace varnel
