// SPDX-License-Identifier: MIT
#pragma once
// Snapshots written out in tests: one row per player, as the statistics reply would carry it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "live_feed/snapshot.hpp"

namespace varnel::testing {

struct P {
    std::string id;
    std::string name;
    std::int64_t kills = 0;
    std::int64_t teamkills = 0;
    CountMap weapons{};
    CountMap most_killed{};
    std::optional<CountMap> death_by{};
    std::optional<CountMap> death_by_weapons{};
};

inline Snapshot snap(double time, std::vector<P> players)
{
    std::vector<RawPlayerStats> stats;
    for (auto& p : players) {
        stats.push_back(RawPlayerStats{std::move(p.name), std::move(p.id), p.kills, p.teamkills, std::move(p.weapons),
                                       std::move(p.most_killed), std::move(p.death_by),
                                       std::move(p.death_by_weapons)});
    }
    return build_snapshot(std::move(stats), time);
}

}  // namespace varnel::testing
