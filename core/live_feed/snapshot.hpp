// SPDX-License-Identifier: MIT
#pragma once
// One statistics reply as the kill detection sees it, and the kill event it infers.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "live_feed/crcon_records.hpp"

namespace varnel {

struct PlayerEntry {
    std::string player;
    CountMap weapons;
    CountMap most_killed;
    std::int64_t kills = 0;
    std::int64_t teamkills = 0;
    // The victim's side of this player's deaths, when the server sends it (see RawPlayerStats).
    std::optional<CountMap> death_by;
    std::optional<CountMap> death_by_weapons;
};

struct Snapshot {
    // Keyed by player_id; a sorted map, so one reply always gives the same event order.
    std::map<std::string, PlayerEntry, std::less<>> players;
    double time = 0.0;
};

// Later entries of a repeated player_id replace earlier ones.
Snapshot build_snapshot(std::vector<RawPlayerStats> stats, double time);

struct KillEvent {
    std::int64_t ts = 0;
    std::string killer_name;
    std::string killer_id;
    std::string victim_name;
    std::string weapon;
    bool is_teamkill = false;
    bool is_me_killer = false;
    bool is_me_victim = false;
};

// The "kill-event" payload: the eight keys in the order above.
Json to_json(const KillEvent& event);

// Truncates toward zero; NaN gives 0 and values outside the range give its nearest end.
std::int64_t saturating_i64(double value);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// Same length and equal bytes after folding 'A'..'Z' to 'a'..'z'; nothing else is folded.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace varnel
