// SPDX-License-Identifier: MIT
#pragma once
// Menus as a tree of nodes, from the options pages send: parsed and checked in full (kinds, text
// lengths, accelerators, sizes, depth, an item in one place only, no menu inside itself) before
// anything is built, so a refused change leaves nothing half-made. Handles and the platform stay
// outside: nodes a page names by handle come through MenuLookups, and render() gives the entries
// a platform shows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/arg_spec.hpp"
#include "json.hpp"
#include "native_ui/image_store.hpp"
#include "ports/native_ui.hpp"

namespace varnel {

enum class NodeKind { unknown, menu, submenu, item, check, separator };

const char* kind_name(NodeKind kind);

struct MenuLimits {
    std::size_t nodes_per_page = 4096;
    std::size_t children = 500;
    int depth = 8;
    std::size_t text_length = 4096;
};

struct MenuNode {
    struct Usage {
        std::size_t nodes = 0;
    };

    std::uint64_t key = 0;  // names the node to the platform
    std::string owner;
    NodeKind kind = NodeKind::item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;
    std::string role;  // the standard items of the default menu
    ImagePtr icon;
    std::vector<std::shared_ptr<MenuNode>> children;
    MenuNode* parent = nullptr;  // the parent owns its children, so it outlives this pointer
    std::shared_ptr<Usage> usage;

    MenuNode() = default;
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;
    ~MenuNode();

    bool is_container() const { return kind == NodeKind::menu || kind == NodeKind::submenu; }
};

using MenuNodePtr = std::shared_ptr<MenuNode>;

// How the model reaches objects a page names by handle among its items: {"rid": N} for an
// existing item, "icon" for an image. Each gives the page-facing error when there is none.
struct MenuLookups {
    std::function<Result<MenuNodePtr>(const Json& item)> node;
    std::function<Result<ImagePtr>(const Json& options, std::string_view key)> image;
};

class MenuModel {
public:
    explicit MenuModel(MenuLimits limits);

    // A menu, submenu, item, check item or separator from `options` (id, text, enabled, checked,
    // accelerator, icon, items).
    Result<MenuNodePtr> create(std::string_view owner, NodeKind kind, const Json& options, const MenuLookups& lookups);
    // File (Close Window, Quit), Edit (the editing commands), Window (Minimize, Maximize).
    Result<MenuNodePtr> create_default(std::string_view owner);
    // `items` (options or handles of existing items) into `parent` from position `at` on.
    Result<void> insert(std::string_view owner, MenuNode& parent, std::size_t at, const Json& items,
                        const MenuLookups& lookups);
    static Result<void> remove(MenuNode& parent, const MenuNodePtr& item);
    // Null when `at` is past the end.
    static MenuNodePtr remove_at(MenuNode& parent, std::size_t at);
    // Depth first, submenus included.
    static MenuNodePtr find_by_id(const MenuNode& menu, std::string_view id);
    // Only items and check items; empty text takes the accelerator away.
    static Result<void> set_accelerator(MenuNode& node, const std::optional<std::string>& accelerator);
    static std::vector<MenuEntry> render(const MenuNode& menu);

    // The node with this key while anything still holds it.
    MenuNodePtr node(std::uint64_t key) const;
    // The page has gone: nodes still held elsewhere no longer count against the next page.
    void release_owner(std::string_view owner);
    std::size_t nodes_held(std::string_view owner) const;

    const MenuLimits& limits() const { return limits_; }

private:
    struct ItemPlan;

    Result<ItemPlan> parse(std::string_view owner, const Json& options, int depth, NodeKind kind,
                           const MenuLookups& lookups) const;
    Result<std::vector<ItemPlan>> parse_children(std::string_view owner, const Json& items, int depth,
                                                 const MenuLookups& lookups) const;
    Result<void> check_nodes(std::string_view owner, std::size_t count);
    std::shared_ptr<MenuNode::Usage> usage_of(std::string_view owner);
    MenuNodePtr new_node(std::string_view owner, NodeKind kind, std::string id);
    MenuNodePtr build(std::string_view owner, const ItemPlan& plan);

    MenuLimits limits_;
    std::vector<ArgSpec> item_fields_;  // what an item's options may hold
    std::map<std::string, std::shared_ptr<MenuNode::Usage>, std::less<>> usage_;
    std::map<std::uint64_t, std::weak_ptr<MenuNode>> nodes_;
    std::size_t pruned_at_ = 0;
    std::uint64_t next_node_ = 1;
};

}  // namespace varnel
