// SPDX-License-Identifier: MIT
#pragma once
// Infers single kills from the growth of running totals between two statistics snapshots, and
// recognises a new match. Pure functions over the comparison state; the caller holds the locks.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "live_feed/kill_pairing.hpp"
#include "live_feed/snapshot.hpp"

namespace varnel {

struct Identity {
    std::string my_player_id;    // empty: not set
    std::string my_player_name;  // empty: not set
};

// A hostile or broken server can claim any growth. A real 100-player match makes a few hundred
// kills in one tick at most; past this many the tick is taken as implausible and makes none, so
// a tick's work and memory stay bounded.
inline constexpr std::int64_t kMaxKillsPerTick = 1000;

// Records `map_start` as the last one seen. True when a different one had been seen before,
// which means a new match has begun.
bool note_map_start(std::optional<std::int64_t>& last_map_start, std::int64_t map_start);

enum class BaselineOutcome {
    unknown,
    baseline_set,  // there was no baseline; the snapshot became it without events
    unchanged,     // same time to the millisecond; snapshot dropped, baseline kept
    totals_fell,   // a new match without a map change; snapshot became the baseline
    diffed,        // kills inferred; snapshot became the baseline
    implausible,   // more than kMaxKillsPerTick kills; none made, snapshot became the baseline
};

struct Comparison {
    BaselineOutcome outcome = BaselineOutcome::unknown;
    std::vector<KillEvent> kills;  // in the order they are to be emitted
    std::int64_t implausible_kills = 0;  // the count that made the tick implausible
};

// Compares `current` with `baseline` and moves the baseline on. `identity` is asked once, and
// only when kills are inferred, so that the caller can take the settings lock just then.
Comparison compare_with_baseline(std::optional<Snapshot>& baseline, Snapshot current,
                                 const std::function<Identity()>& identity,
                                 PairingOrder order = PairingOrder::by_evidence);

// How many kill events `current` would make over `baseline`, without making them (saturating).
std::int64_t count_kills(const Snapshot& baseline, const Snapshot& current);

// The kills `current` shows over `baseline`, players in `current`'s order, at most
// kMaxKillsPerTick of them.
std::vector<KillEvent> infer_kills(const Snapshot& baseline, const Snapshot& current, const Identity& me,
                                   PairingOrder order = PairingOrder::by_evidence);

// 10 x current < 3 x baseline, exact for every pair of 64-bit sums; `baseline` is positive.
bool below_thirty_percent(std::int64_t current, std::int64_t baseline);

}  // namespace varnel
