// SPDX-License-Identifier: MIT
#pragma once
// The handles pages hold on native resources. Each handle belongs to the window whose page made
// it: another page cannot use it, and all of a page's handles go when that page goes. Numbers are
// never reused, so a stale handle cannot reach a newer resource.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace varnel {

using Rid = std::uint32_t;

template <class T>
class HandleTable {
public:
    explicit HandleTable(std::size_t per_owner_limit) : limit_(per_owner_limit) {}

    Result<Rid> add(std::string_view owner, T value)
    {
        if (count(owner) >= limit_) {
            return make_error("too many open resources (" + std::to_string(limit_) + "); close some first");
        }
        const Rid rid = next_++;
        entries_.emplace(rid, Entry{std::string(owner), std::move(value)});
        ++counts_[std::string(owner)];
        return rid;
    }

    // nullptr unless `rid` is open and belongs to `owner`.
    T* find(std::string_view owner, Rid rid)
    {
        const auto it = entries_.find(rid);
        return it != entries_.end() && it->second.owner == owner ? &it->second.value : nullptr;
    }

    // False when there was no such handle of that owner.
    bool close(std::string_view owner, Rid rid)
    {
        const auto it = entries_.find(rid);
        if (it == entries_.end() || it->second.owner != owner) {
            return false;
        }
        entries_.erase(it);
        if (const auto c = counts_.find(owner); c != counts_.end() && --c->second == 0) {
            counts_.erase(c);
        }
        return true;
    }

    void release_owner(std::string_view owner)
    {
        for (auto it = entries_.begin(); it != entries_.end();) {
            it = it->second.owner == owner ? entries_.erase(it) : std::next(it);
        }
        if (const auto c = counts_.find(owner); c != counts_.end()) {
            counts_.erase(c);
        }
    }

    std::size_t count(std::string_view owner) const
    {
        const auto it = counts_.find(owner);
        return it == counts_.end() ? 0 : it->second;
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string owner;
        T value;
    };

    std::size_t limit_;
    Rid next_ = 1;
    std::map<Rid, Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> counts_;
};

}  // namespace varnel
