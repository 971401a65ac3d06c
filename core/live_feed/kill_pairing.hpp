// SPDX-License-Identifier: MIT
#pragma once
// Which victim goes with which weapon. A player with several kills in one tick grew several
// victim counts and several weapon counts; kills are made by pairing the two lists position by
// position, and nothing in the killer's totals fixes their order. The victims' own totals do:
// a victim's `death_by` says who killed them this tick and `death_by_weapons` with what. So the
// lists are put in the order that agrees with every victim at once, and where the victims cannot
// tell, in a stable order (victim names, then weapon names) so that a replay repeats itself.

#include <cstdint>
#include <string_view>
#include <vector>

#include "live_feed/snapshot.hpp"

namespace varnel {

// One name that grew, with by how much; a list of these stands for each name repeated `count`
// times. Views into the snapshots, which outlive the lists.
struct Growth {
    std::string_view name;
    std::int64_t count = 0;
};
using GrowthList = std::vector<Growth>;

// One killer's growth in one tick: the two lists that are paired by position.
struct KillerGrowth {
    std::string_view killer_id;
    std::int64_t kills = 0;  // positions that make events; any further ones are cut
    GrowthList victims;  // keys of most_killed: victim names, or player ids on current servers
    GrowthList weapons;
};

enum class PairingOrder {
    unknown,
    map_order,    // the maps' own key order; the victims' side is not looked at
    by_evidence,  // what the victims' totals say; otherwise victim name, then weapon name
};

// A most_killed key as the feed shows it: the player's name when the key is a player id of
// either snapshot, else the key itself.
struct VictimName {
    std::string_view name;
    bool is_player_id = false;
};
VictimName victim_name(std::string_view key, const Snapshot& current, const Snapshot& baseline);

// Reorders each killer's victim and weapon lists so that positions pair up as the victims'
// totals say. Runs may be split or merged, but every list keeps exactly its names and counts.
// The work is bounded: past a fixed search budget the best pairing found so far is kept.
void order_for_pairing(std::vector<KillerGrowth>& killers, const Snapshot& baseline, const Snapshot& current);

}  // namespace varnel
