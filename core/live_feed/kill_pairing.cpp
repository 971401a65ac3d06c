// SPDX-License-Identifier: MIT
#include "live_feed/kill_pairing.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace varnel {

namespace {

using Count = std::int64_t;

constexpr std::string_view kUnknown = "?";

// Weapon checks one tick's search may make in all, whatever the reply: a bound on the time a
// hostile one can cost. A busy 100-player tick's first pass needs about 100,000.
constexpr Count kSearchBudget = 2'000'000;
// Backtracking in one group may cost this many times its first, greedy pass, plus a little.
// Totals that contradict each other leave no pairing that satisfies every victim, and proving
// that can take very long; more search then rarely finds a better one.
constexpr Count kBacktrackFactor = 4;
constexpr Count kBacktrackFloor = 2'000;

// Counts by name. A hostile reply may carry huge maps, so lookups stay logarithmic.
using Tally = std::map<std::string_view, Count, std::less<>>;

Count count_in(const Tally& tally, std::string_view name)
{
    const auto it = tally.find(name);
    return it == tally.end() ? 0 : it->second;
}

void add_to(Tally& tally, std::string_view name, Count count)
{
    Count& total = tally[name];
    total = saturating_add(total, count);
}

// Finds the player a key of death_by or most_killed stands for: a player id of the snapshot, or
// else the name of exactly one of its players (older servers key by name).
class PlayerIndex {
public:
    explicit PlayerIndex(const Snapshot& current) : current_(current)
    {
        for (const auto& [id, entry] : current.players) {
            const auto [it, inserted] = by_name_.try_emplace(entry.player, id);
            if (!inserted) {
                it->second.reset();  // a name two players share names neither
            }
        }
    }

    std::optional<std::string_view> id_of(std::string_view key) const
    {
        if (const auto it = current_.players.find(key); it != current_.players.end()) {
            return std::string_view(it->first);
        }
        if (const auto it = by_name_.find(key); it != by_name_.end()) {
            return it->second;
        }
        return std::nullopt;
    }

private:
    const Snapshot& current_;
    std::map<std::string_view, std::optional<std::string_view>, std::less<>> by_name_;
};

// What one victim's own totals say about their deaths in this tick.
struct Deaths {
    Tally by_killer;  // killer id -> deaths not yet matched with one of that killer's kills
    Tally by_weapon;  // weapon -> deaths not yet given to a kill
};

template <class Visit>
void for_each_growth(const CountMap& current, const CountMap* baseline, Visit visit)
{
    for (const auto& [name, count] : current) {
        Count before = 0;
        if (baseline != nullptr) {
            if (const auto it = baseline->find(name); it != baseline->end()) {
                before = it->second;
            }
        }
        if (const Count grew = saturating_sub(count, before); grew > 0) {
            visit(std::string_view(name), grew);
        }
    }
}

std::optional<Deaths> deaths_in_tick(std::string_view id, const Snapshot& baseline, const Snapshot& current,
                                     const PlayerIndex& index)
{
    const auto cur_it = current.players.find(id);
    if (cur_it == current.players.end() || !cur_it->second.death_by || !cur_it->second.death_by_weapons) {
        return std::nullopt;
    }
    const PlayerEntry& cur = cur_it->second;
    const CountMap* killers_before = nullptr;
    const CountMap* weapons_before = nullptr;
    if (const auto it = baseline.players.find(id); it != baseline.players.end()) {
        // Without last tick's maps the growth is unknown (a newcomer's totals are all new).
        if (!it->second.death_by || !it->second.death_by_weapons) {
            return std::nullopt;
        }
        killers_before = &*it->second.death_by;
        weapons_before = &*it->second.death_by_weapons;
    }
    Deaths deaths;
    for_each_growth(*cur.death_by, killers_before, [&](std::string_view killer, Count grew) {
        if (const auto killer_id = index.id_of(killer)) {
            add_to(deaths.by_killer, *killer_id, grew);
        }
    });
    for_each_growth(*cur.death_by_weapons, weapons_before,
                    [&](std::string_view weapon, Count grew) { add_to(deaths.by_weapon, weapon, grew); });
    return deaths;
}

// Kills of one killer on one victim that the victim's totals confirm: each of them should get a
// weapon that both the killer's and the victim's weapon counts grew by.
struct Unit {
    std::size_t killer = 0;
    std::string_view victim_key;
    Deaths* deaths = nullptr;
    Count left = 0;  // still without a weapon, while searching
};

using Taken = std::vector<std::pair<Unit*, std::string_view>>;  // one entry per kill given a weapon

// One killer's weapons with the kills each still has to give, in name order.
using WeaponsLeft = std::vector<std::pair<std::string_view, Count>>;

// Gives as many units as possible a weapon within both sides' counts: a depth-first search, most
// constrained unit first, that stops at the first pairing giving every unit a weapon. With
// consistent totals the true kills are such a pairing, so the search rarely backtracks. Every
// weapon looked at costs one unit of the budget; when it runs out, the best pairing so far
// (possibly the partial one being built) stands. Backtracking is also limited per group, see
// kBacktrackFactor.
class PairingSearch {
public:
    PairingSearch(std::vector<Unit*> units, std::vector<WeaponsLeft>& killer_weapons, Count& budget)
        : units_(std::move(units)), killer_weapons_(killer_weapons), budget_(budget)
    {
        for (const Unit* unit : units_) {
            perfect_ += unit->left;  // bounded by the kills of the tick
        }
    }

    Taken run()
    {
        descend(0);
        return std::move(best_taken_);
    }

private:
    std::size_t usable_weapons(const Unit& unit)
    {
        std::size_t usable = 0;
        for (const auto& [weapon, left] : killer_weapons_[unit.killer]) {
            --budget_;
            ++spent_;
            if (left > 0 && count_in(unit.deaths->by_weapon, weapon) > 0) {
                ++usable;
            }
        }
        return usable;
    }

    bool done() const { return budget_ <= 0 || best_ == perfect_ || (limit_ >= 0 && spent_ >= limit_); }

    void keep(Count assigned)
    {
        if (limit_ < 0) {
            limit_ = spent_ * kBacktrackFactor + kBacktrackFloor;
        }
        if (assigned > best_) {
            best_ = assigned;
            best_taken_ = taken_;
        }
    }

    void descend(Count assigned)
    {
        if (budget_ <= 0 || (limit_ >= 0 && spent_ >= limit_)) {
            keep(assigned);  // what is paired so far is a pairing too
            return;
        }
        Unit* pick = nullptr;
        std::size_t fewest = std::numeric_limits<std::size_t>::max();
        Count bound = assigned;
        bool bound_known = true;
        for (Unit* unit : units_) {
            if (unit->left <= 0) {
                continue;
            }
            const std::size_t usable = usable_weapons(*unit);
            if (usable == 0) {
                continue;
            }
            bound += unit->left;
            if (usable < fewest) {
                fewest = usable;
                pick = unit;
            }
            if (usable == 1) {
                // A forced choice: take it without scanning the rest (and without the bound,
                // which only prunes).
                bound_known = false;
                break;
            }
        }
        if (pick == nullptr) {
            keep(assigned);
            return;
        }
        if (bound_known && bound <= best_) {
            return;
        }
        for (auto& [weapon, left] : killer_weapons_[pick->killer]) {
            const auto victim_left = pick->deaths->by_weapon.find(weapon);
            if (left <= 0 || victim_left == pick->deaths->by_weapon.end() || victim_left->second <= 0) {
                continue;
            }
            --left;
            --victim_left->second;
            --pick->left;
            taken_.emplace_back(pick, weapon);
            descend(assigned + 1);
            taken_.pop_back();
            ++pick->left;
            ++victim_left->second;
            ++left;
            if (done()) {
                return;
            }
        }
        // Leaving one of these kills without a weapon may let more of the others have one.
        --pick->left;
        descend(assigned);
        ++pick->left;
    }

    std::vector<Unit*> units_;
    std::vector<WeaponsLeft>& killer_weapons_;
    Count& budget_;
    Count spent_ = 0;   // weapon checks made by this search
    Count limit_ = -1;  // where its backtracking stops; set when the first pass ends
    Count perfect_ = 0;
    Count best_ = -1;
    Taken taken_;
    Taken best_taken_;
};

// Units that share a killer or a victim compete for the same counts; others are independent, so
// each group is searched alone.
std::vector<std::vector<Unit*>> independent_groups(std::vector<Unit>& units, std::size_t killers)
{
    std::vector<std::size_t> parent;
    std::map<const Deaths*, std::size_t> victim_node;
    parent.resize(killers);
    for (std::size_t i = 0; i < killers; ++i) {
        parent[i] = i;
    }
    const auto root = [&](std::size_t node) {
        while (parent[node] != node) {
            parent[node] = parent[parent[node]];
            node = parent[node];
        }
        return node;
    };
    for (const Unit& unit : units) {
        auto [it, added] = victim_node.try_emplace(unit.deaths, parent.size());
        if (added) {
            parent.push_back(parent.size());
        }
        parent[root(it->second)] = root(unit.killer);
    }
    std::map<std::size_t, std::vector<Unit*>> groups;
    for (Unit& unit : units) {
        groups[root(unit.killer)].push_back(&unit);
    }
    std::vector<std::vector<Unit*>> out;
    for (auto& [group_root, members] : groups) {
        out.push_back(std::move(members));
    }
    return out;
}

struct Pair {
    std::string_view shown;  // the victim's name as the feed shows it
    std::string_view victim_key;
    std::string_view weapon;
    Count count = 0;
};

// Puts one killer's lists in their new order: the paired kills first, then the rest of each list
// in the stable order.
void reorder(KillerGrowth& killer, std::vector<Pair> pairs, const Snapshot& current, const Snapshot& baseline)
{
    const auto shown = [&](std::string_view key) { return victim_name(key, current, baseline).name; };
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.shown, a.victim_key, a.weapon) < std::tie(b.shown, b.victim_key, b.weapon);
    });
    Tally victims_paired;
    Tally weapons_paired;
    GrowthList victims;
    GrowthList weapons;
    for (const Pair& pair : pairs) {
        add_to(victims_paired, pair.victim_key, pair.count);
        add_to(weapons_paired, pair.weapon, pair.count);
        victims.push_back(Growth{pair.victim_key, pair.count});
        weapons.push_back(Growth{pair.weapon, pair.count});
    }
    GrowthList rest = killer.victims;
    std::stable_sort(rest.begin(), rest.end(), [&](const Growth& a, const Growth& b) {
        return std::make_pair(shown(a.name), a.name) < std::make_pair(shown(b.name), b.name);
    });
    for (const Growth& run : rest) {
        if (const Count left = run.count - count_in(victims_paired, run.name); left > 0) {
            victims.push_back(Growth{run.name, left});
        }
    }
    for (const Growth& run : killer.weapons) {  // already by name
        if (const Count left = run.count - count_in(weapons_paired, run.name); left > 0) {
            weapons.push_back(Growth{run.name, left});
        }
    }
    killer.victims = std::move(victims);
    killer.weapons = std::move(weapons);
}

}  // namespace

VictimName victim_name(std::string_view key, const Snapshot& current, const Snapshot& baseline)
{
    if (key == kUnknown) {
        return VictimName{key, false};
    }
    if (const auto it = current.players.find(key); it != current.players.end()) {
        return VictimName{it->second.player, true};
    }
    if (const auto it = baseline.players.find(key); it != baseline.players.end()) {
        return VictimName{it->second.player, true};
    }
    return VictimName{key, false};
}

void order_for_pairing(std::vector<KillerGrowth>& killers, const Snapshot& baseline, const Snapshot& current)
{
    const PlayerIndex index(current);
    std::map<std::string_view, std::optional<Deaths>> deaths_of;  // by victim id, as needed
    std::vector<WeaponsLeft> killer_weapons(killers.size());
    std::vector<Unit> units;
    for (std::size_t k = 0; k < killers.size(); ++k) {
        KillerGrowth& killer = killers[k];
        for (const Growth& run : killer.weapons) {  // names are distinct, in order
            killer_weapons[k].emplace_back(run.name, run.count);
        }
        // Only the first `kills` positions make events, so no more kills than that need a weapon.
        Count room = killer.kills;
        for (const Growth& run : killer.victims) {
            const auto victim_id = index.id_of(run.name);
            if (!victim_id || room <= 0) {
                continue;
            }
            auto [it, added] = deaths_of.try_emplace(*victim_id);
            if (added) {
                it->second = deaths_in_tick(*victim_id, baseline, current, index);
            }
            if (!it->second) {
                continue;
            }
            const auto confirmed_by_victim = it->second->by_killer.find(killer.killer_id);
            if (confirmed_by_victim == it->second->by_killer.end() || confirmed_by_victim->second <= 0) {
                continue;
            }
            const Count confirmed = std::min({run.count, confirmed_by_victim->second, room});
            confirmed_by_victim->second -= confirmed;
            room -= confirmed;
            units.push_back(Unit{k, run.name, &*it->second, confirmed});
        }
    }

    std::vector<std::vector<Pair>> pairs(killers.size());
    Count budget = kSearchBudget;
    for (auto& group : independent_groups(units, killers.size())) {
        PairingSearch search(std::move(group), killer_weapons, budget);
        for (const auto& chosen : search.run()) {
            // Named copies, not a structured binding: clang 14 cannot capture those in a lambda.
            const auto& unit = chosen.first;
            const auto& weapon = chosen.second;
            auto& list = pairs[unit->killer];
            const auto same = [&](const Pair& p) { return p.victim_key == unit->victim_key && p.weapon == weapon; };
            if (auto it = std::find_if(list.begin(), list.end(), same); it != list.end()) {
                ++it->count;
            } else {
                list.push_back(Pair{victim_name(unit->victim_key, current, baseline).name, unit->victim_key, weapon, 1});
            }
        }
    }
    for (std::size_t k = 0; k < killers.size(); ++k) {
        reorder(killers[k], std::move(pairs[k]), current, baseline);
    }
}

}  // namespace varnel
