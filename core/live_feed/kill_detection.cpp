// SPDX-License-Identifier: MIT
#include "live_feed/kill_detection.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace varnel {

namespace {

// Infers individual kills from two successive snapshots of cumulative per-player counters.
// compare_with_baseline is the entry point for a new snapshot: it first rules out a repeated
// snapshot, a collapse of the totals and an implausibly large jump, and only then lets infer_kills
// build events. For each killer, the growth of the weapon and victim maps is laid out as two lists
// and paired position by position, with "?" where one list is shorter. The caller owns the
// baseline, which is replaced in every outcome except an unchanged snapshot.
constexpr std::string_view kUnknown = "?";
// Both minimums must be reached before a drop counts as a reset, so a few players with tiny totals
// cannot trigger one.
constexpr std::size_t kMinMatchedPlayersForReset = 3;
constexpr std::int64_t kMinBaselineTotalForReset = 10;

// A name that is not in the baseline, or a player without one, counts from zero. The result can be
// negative, and both callers ignore it then.
std::int64_t grown(const std::string& name, std::int64_t count, const CountMap* baseline)
{
    std::int64_t before = 0;
    if (baseline != nullptr) {
        if (const auto it = baseline->find(name); it != baseline->end()) {
            before = it->second;
        }
    }
    return saturating_sub(count, before);
}

GrowthList growth_of(const CountMap& current, const CountMap* baseline)
{
    GrowthList out;
    for (const auto& [name, count] : current) {
        if (const std::int64_t grew = grown(name, count, baseline); grew > 0) {
            out.push_back(Growth{name, grew});
        }
    }
    return out;
}

// Must count the same entries as growth_of, because this sum limits how many positions are later
// drawn from those lists.
std::int64_t total_growth(const CountMap& current, const CountMap* baseline)
{
    std::int64_t total = 0;
    for (const auto& [name, count] : current) {
        if (const std::int64_t grew = grown(name, count, baseline); grew > 0) {
            total = saturating_add(total, grew);
        }
    }
    return total;
}

// Walks a growth list position by position, then "?" once it runs out.
class GrowthCursor {
public:
    // Keeps a reference, and next() returns views into the list, so the list must outlive the
    // cursor and stay unmodified.
    explicit GrowthCursor(const GrowthList& list) : list_(list) {}

    std::string_view next()
    {
        // A list of A with 2 and B with 1 yields A, A, B, and then "?" on every further call.
        while (run_ < list_.size() && used_ >= list_[run_].count) {
            ++run_;
            used_ = 0;
        }
        if (run_ >= list_.size()) {
            return kUnknown;
        }
        ++used_;
        return list_[run_].name;
    }

private:
    const GrowthList& list_;
    std::size_t run_ = 0;
    std::int64_t used_ = 0;
};

struct KillerTotals {
    std::int64_t n = 0;      // new kills and team kills
    std::int64_t dt = 0;     // new team kills
    std::int64_t pairs = 0;  // positions that make an event: past the longer list both are "?"
};

// With kills going from 5 to 8 and team kills from 0 to 1, n is 4. If the weapons grew by 3 and
// the victims by 2, pairs is min(4, 3) = 3, and the third event has an unknown victim.
KillerTotals totals_of(const PlayerEntry& cur, const PlayerEntry* base)
{
    KillerTotals t;
    const std::int64_t dk = saturating_sub(cur.kills, base ? base->kills : 0);
    t.dt = saturating_sub(cur.teamkills, base ? base->teamkills : 0);
    t.n = saturating_add(dk, t.dt);
    if (t.n <= 0) {
        return t;
    }
    const std::int64_t weapons = total_growth(cur.weapons, base ? &base->weapons : nullptr);
    const std::int64_t victims = total_growth(cur.most_killed, base ? &base->most_killed : nullptr);
    t.pairs = std::min(t.n, std::max(weapons, victims));
    return t;
}

const PlayerEntry* entry_in(const Snapshot& snapshot, std::string_view id)
{
    const auto it = snapshot.players.find(id);
    return it == snapshot.players.end() ? nullptr : &it->second;
}

}  // namespace

// The first start seen is only remembered and does not count as a change.
bool note_map_start(std::optional<std::int64_t>& last_map_start, std::int64_t map_start)
{
    const bool changed = last_map_start.has_value() && *last_map_start != map_start;
    last_map_start = map_start;
    return changed;
}

// For a baseline of 25, q is 2 and r is 5. A current total of 7 gives d = 1 and 10 < 15, so it is
// below; 8 gives d = 2 and 20 < 15 fails.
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
    // From 3 upwards, 10 x d is at least 30 and beats the largest 3r of 27, so the product below
    // stays tiny.
    if (d > 2) {
        return false;
    }
    return 10 * d < 3 * r;
}

// Uses the same totals as infer_kills but without its cap, so a jump beyond the limit can be seen
// before any event is built.
std::int64_t count_kills(const Snapshot& baseline, const Snapshot& current)
{
    std::int64_t total = 0;
    for (const auto& [id, cur] : current.players) {
        total = saturating_add(total, totals_of(cur, entry_in(baseline, id)).pairs);
    }
    return total;
}

std::vector<KillEvent> infer_kills(const Snapshot& baseline, const Snapshot& current, const Identity& me,
                                   PairingOrder order)
{
    // killers[k] and lists[k] describe the same player and are matched by index below, so the
    // outer order of `lists` must not change.
    struct Killer {
        const PlayerEntry* cur = nullptr;
        KillerTotals totals;
    };
    std::vector<Killer> killers;
    std::vector<KillerGrowth> lists;
    // The cap is shared by all killers in map order: once it is used up, the remaining ones get no
    // events.
    std::int64_t budget = kMaxKillsPerTick;
    for (const auto& [id, cur] : current.players) {
        const PlayerEntry* base = entry_in(baseline, id);
        KillerTotals totals = totals_of(cur, base);
        totals.pairs = std::min(totals.pairs, budget);
        if (totals.pairs <= 0) {
            continue;
        }
        budget -= totals.pairs;
        killers.push_back(Killer{&cur, totals});
        lists.push_back(KillerGrowth{id, totals.pairs, growth_of(cur.most_killed, base ? &base->most_killed : nullptr),
                                     growth_of(cur.weapons, base ? &base->weapons : nullptr)});
    }
    if (order == PairingOrder::by_evidence) {
        order_for_pairing(lists, baseline, current);
    }

    std::vector<KillEvent> kills;
    const std::int64_t ts = saturating_i64(current.time);
    for (std::size_t k = 0; k < killers.size(); ++k) {
        const PlayerEntry& cur = *killers[k].cur;
        const std::string_view id = lists[k].killer_id;
        // An empty configured id or name matches nobody, so players with blank fields are not
        // taken for the user.
        const bool me_killer =
            (!me.my_player_id.empty() && me.my_player_id == id) ||
            (!me.my_player_name.empty() && equals_ignoring_ascii_case(me.my_player_name, cur.player));
        GrowthCursor weapon_at(lists[k].weapons);
        GrowthCursor victim_at(lists[k].victims);
        for (std::int64_t i = 0; i < killers[k].totals.pairs; ++i) {
            const std::string_view weapon = weapon_at.next();
            const std::string_view victim_key = victim_at.next();
            if (weapon == kUnknown && victim_key == kUnknown) {
                continue;
            }
            const VictimName victim = victim_name(victim_key, current, baseline);
            const bool me_victim =
                (!me.my_player_name.empty() && equals_ignoring_ascii_case(me.my_player_name, victim.name)) ||
                (victim.is_player_id && !me.my_player_id.empty() && me.my_player_id == victim_key);
            // The counters do not tell which kills were team kills, so the first dt positions are
            // marked: with dt = 1 and three pairs, only the first.
            kills.push_back(KillEvent{
                .ts = ts,
                .killer_name = cur.player,
                .killer_id = std::string(id),
                .victim_name = std::string(victim.name),
                .weapon = std::string(weapon),
                .is_teamkill = i < killers[k].totals.dt,
                .is_me_killer = me_killer,
                .is_me_victim = me_victim,
            });
        }
    }
    return kills;
}

Comparison compare_with_baseline(std::optional<Snapshot>& baseline, Snapshot current,
                                 const std::function<Identity()>& identity, PairingOrder order)
{
    if (!baseline) {
        baseline = std::move(current);
        return Comparison{BaselineOutcome::baseline_set, {}, 0};
    }
    // Times are compared in whole milliseconds, so 12.3401 s and 12.3404 s are the same snapshot
    // and the baseline stays.
    if (saturating_i64(baseline->time * 1000.0) == saturating_i64(current.time * 1000.0)) {
        return Comparison{BaselineOutcome::unchanged, {}, 0};
    }

    std::size_t matched = 0;
    std::int64_t baseline_sum = 0;
    std::int64_t current_sum = 0;
    for (const auto& [id, base] : baseline->players) {
        // Only players in both snapshots are summed, otherwise people leaving would look like
        // falling totals.
        if (const auto it = current.players.find(id); it != current.players.end()) {
            ++matched;
            baseline_sum = saturating_add(baseline_sum, saturating_add(base.kills, base.teamkills));
            current_sum = saturating_add(current_sum, saturating_add(it->second.kills, it->second.teamkills));
        }
    }
    // A fall from 40 to 11 starts over from the new snapshot, while 12, exactly thirty percent,
    // does not.
    if (matched >= kMinMatchedPlayersForReset && baseline_sum >= kMinBaselineTotalForReset &&
        below_thirty_percent(current_sum, baseline_sum)) {
        baseline = std::move(current);
        return Comparison{BaselineOutcome::totals_fell, {}, 0};
    }

    if (const std::int64_t count = count_kills(*baseline, current); count > kMaxKillsPerTick) {
        baseline = std::move(current);
        return Comparison{BaselineOutcome::implausible, {}, count};
    }
    // The events must be built before the move, since infer_kills reads both snapshots. The
    // identity is asked for only on this path.
    Comparison result{BaselineOutcome::diffed, infer_kills(*baseline, current, identity(), order), 0};
    baseline = std::move(current);
    return result;
}

}  // namespace varnel
