// SPDX-License-Identifier: MIT
#include "live_feed/kill_detection.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace varnel {

namespace {

constexpr std::string_view kUnknown = "?";
constexpr std::size_t kMinMatchedPlayersForReset = 3;
constexpr std::int64_t kMinBaselineTotalForReset = 10;

// One name that grew, with by how much. A list of these stands for the name repeated `count` times.
struct Growth {
    const std::string* name = nullptr;
    std::int64_t count = 0;
};

std::vector<Growth> growth_of(const CountMap& current, const CountMap* baseline, std::int64_t& total)
{
    std::vector<Growth> out;
    total = 0;
    for (const auto& [name, count] : current) {
        std::int64_t before = 0;
        if (baseline != nullptr) {
            if (const auto it = baseline->find(name); it != baseline->end()) {
                before = it->second;
            }
        }
        const std::int64_t grew = saturating_sub(count, before);
        if (grew > 0) {
            out.push_back(Growth{&name, grew});
            total = saturating_add(total, grew);
        }
    }
    return out;
}

// Walks a growth list position by position, then "?" once it runs out.
class GrowthCursor {
public:
    explicit GrowthCursor(const std::vector<Growth>& list) : list_(list) {}

    std::string_view next()
    {
        while (run_ < list_.size() && used_ >= list_[run_].count) {
            ++run_;
            used_ = 0;
        }
        if (run_ >= list_.size()) {
            return kUnknown;
        }
        ++used_;
        return *list_[run_].name;
    }

private:
    const std::vector<Growth>& list_;
    std::size_t run_ = 0;
    std::int64_t used_ = 0;
};

// CRCON 11.12 and later key `most_killed` by the victim's player id; older versions by name.
// A key that is a player id in either snapshot is shown as that player's name.
struct Victim {
    std::string_view name;
    bool is_player_id = false;
};

Victim resolve_victim(std::string_view key, const Snapshot& current, const Snapshot& baseline)
{
    if (key == kUnknown) {
        return Victim{key, false};
    }
    if (const auto it = current.players.find(key); it != current.players.end()) {
        return Victim{it->second.player, true};
    }
    if (const auto it = baseline.players.find(key); it != baseline.players.end()) {
        return Victim{it->second.player, true};
    }
    return Victim{key, false};
}

}  // namespace

bool note_map_start(std::optional<std::int64_t>& last_map_start, std::int64_t map_start)
{
    const bool changed = last_map_start.has_value() && *last_map_start != map_start;
    last_map_start = map_start;
    return changed;
}

bool below_thirty_percent(std::int64_t current, std::int64_t baseline)
{
    // 3 x baseline = 30q + 3r with 0 <= 3r <= 27, and 3q fits; so compare 10 x (current - 3q) with
    // 3r without ever forming a product that could overflow.
    if (current < 0) {
        return true;
    }
    const std::int64_t q = baseline / 10;
    const std::int64_t r = baseline % 10;
    const std::int64_t d = current - 3 * q;
    if (d < 0) {
        return true;
    }
    if (d > 2) {
        return false;
    }
    return 10 * d < 3 * r;
}

std::vector<KillEvent> infer_kills(const Snapshot& baseline, const Snapshot& current, const Identity& me)
{
    std::vector<KillEvent> kills;
    const std::int64_t ts = saturating_i64(current.time);
    for (const auto& [id, cur] : current.players) {
        const auto base_it = baseline.players.find(id);
        const PlayerEntry* base = base_it == baseline.players.end() ? nullptr : &base_it->second;
        const std::int64_t dk = saturating_sub(cur.kills, base ? base->kills : 0);
        const std::int64_t dt = saturating_sub(cur.teamkills, base ? base->teamkills : 0);
        const std::int64_t n = saturating_add(dk, dt);
        if (n <= 0) {
            continue;
        }
        std::int64_t weapon_total = 0;
        std::int64_t victim_total = 0;
        const auto weapons = growth_of(cur.weapons, base ? &base->weapons : nullptr, weapon_total);
        const auto victims = growth_of(cur.most_killed, base ? &base->most_killed : nullptr, victim_total);
        // Pairs past the longer list are ("?", "?") and make no event.
        const std::int64_t pairs =
            std::min({n, std::max(weapon_total, victim_total), kMaxKillsPerPlayerPerTick});

        const bool me_killer =
            (!me.my_player_id.empty() && me.my_player_id == id) ||
            (!me.my_player_name.empty() && equals_ignoring_ascii_case(me.my_player_name, cur.player));
        GrowthCursor weapon_at(weapons);
        GrowthCursor victim_at(victims);
        for (std::int64_t i = 0; i < pairs; ++i) {
            const std::string_view weapon = weapon_at.next();
            const std::string_view victim_key = victim_at.next();
            if (weapon == kUnknown && victim_key == kUnknown) {
                continue;
            }
            const Victim victim = resolve_victim(victim_key, current, baseline);
            const bool me_victim =
                (!me.my_player_name.empty() && equals_ignoring_ascii_case(me.my_player_name, victim.name)) ||
                (victim.is_player_id && !me.my_player_id.empty() && me.my_player_id == victim_key);
            kills.push_back(KillEvent{
                .ts = ts,
                .killer_name = cur.player,
                .killer_id = id,
                .victim_name = std::string(victim.name),
                .weapon = std::string(weapon),
                .is_teamkill = i < dt,
                .is_me_killer = me_killer,
                .is_me_victim = me_victim,
            });
        }
    }
    return kills;
}

Comparison compare_with_baseline(std::optional<Snapshot>& baseline, Snapshot current,
                                 const std::function<Identity()>& identity)
{
    if (!baseline) {
        baseline = std::move(current);
        return Comparison{BaselineOutcome::baseline_set, {}};
    }
    if (saturating_i64(baseline->time * 1000.0) == saturating_i64(current.time * 1000.0)) {
        return Comparison{BaselineOutcome::unchanged, {}};
    }

    std::size_t matched = 0;
    std::int64_t baseline_sum = 0;
    std::int64_t current_sum = 0;
    for (const auto& [id, base] : baseline->players) {
        if (const auto it = current.players.find(id); it != current.players.end()) {
            ++matched;
            baseline_sum = saturating_add(baseline_sum, saturating_add(base.kills, base.teamkills));
            current_sum = saturating_add(current_sum, saturating_add(it->second.kills, it->second.teamkills));
        }
    }
    if (matched >= kMinMatchedPlayersForReset && baseline_sum >= kMinBaselineTotalForReset &&
        below_thirty_percent(current_sum, baseline_sum)) {
        baseline = std::move(current);
        return Comparison{BaselineOutcome::totals_fell, {}};
    }

    Comparison result{BaselineOutcome::diffed, infer_kills(*baseline, current, identity())};
    baseline = std::move(current);
    return result;
}

}  // namespace varnel
