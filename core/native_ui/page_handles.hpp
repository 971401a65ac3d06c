// SPDX-License-Identifier: MIT
#pragma once
// The handles of one kind of page-made object or another (images, menu nodes, tray icons), each
// belonging to the page that made it (HandleTable), looked up by the kind its caller expects.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/arg_spec.hpp"
#include "json.hpp"
#include "native_ui/handle_table.hpp"

namespace varnel {

template <class... Ts>
class PageHandles {
public:
    using Resource = std::variant<Ts...>;

    explicit PageHandles(std::size_t per_page) : table_(per_page) {}

    Result<Rid> add(std::string_view owner, Resource resource) { return table_.add(owner, std::move(resource)); }

    // The object of handle `rid` when `owner` holds it and it is a T; `what` names a T in errors.
    template <class T>
    Result<T> find(std::string_view owner, Rid rid, std::string_view what)
    {
        Resource* resource = table_.find(owner, rid);
        if (resource == nullptr) {
            return make_error("no open " + std::string(what) + " with handle " + std::to_string(rid));
        }
        if (auto* value = std::get_if<T>(resource)) {
            return *value;
        }
        return make_error("handle " + std::to_string(rid) + " is not a " + std::string(what));
    }

    // The same for the handle under `key` of a page's arguments.
    template <class T>
    Result<T> find(std::string_view owner, const Json& args, std::string_view key, std::string_view what)
    {
        if (auto checked = check_fields({arg::handle(std::string(key))}, args); !checked) {
            return make_error(checked.error());
        }
        return find<T>(owner, *handle_arg(args, key), what);
    }

    // An optional handle: an empty T when the key is absent or null.
    template <class T>
    Result<T> find_optional(std::string_view owner, const Json& args, std::string_view key, std::string_view what)
    {
        const auto it = args.find(key);
        if (it == args.end() || it->is_null()) {
            return T{};
        }
        return find<T>(owner, args, key, what);
    }

    bool close(std::string_view owner, Rid rid) { return table_.close(owner, rid); }
    void release_owner(std::string_view owner) { table_.release_owner(owner); }
    std::size_t count(std::string_view owner) const { return table_.count(owner); }

private:
    HandleTable<Resource> table_;
};

}  // namespace varnel
