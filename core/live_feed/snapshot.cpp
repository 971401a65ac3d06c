// SPDX-License-Identifier: MIT
#include "live_feed/snapshot.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace varnel {

// Turns a decoded statistics reply into a Snapshot and a kill event into JSON, and supplies
// clamped integer arithmetic and a case-blind comparison. The functions share no state. The raw
// entries are consumed: their strings and maps are moved into the snapshot.
Snapshot build_snapshot(std::vector<RawPlayerStats> stats, double time)
{
    Snapshot snapshot;
    snapshot.time = time;
    for (auto& raw : stats) {
        snapshot.players.insert_or_assign(std::move(raw.player_id),
                                          PlayerEntry{std::move(raw.player), std::move(raw.weapons),
                                                      std::move(raw.most_killed), raw.kills, raw.teamkills,
                                                      std::move(raw.death_by), std::move(raw.death_by_weapons)});
    }
    return snapshot;
}

Json to_json(const KillEvent& event)
{
    Json json = Json::object();
    json["ts"] = event.ts;
    json["killer_name"] = event.killer_name;
    json["killer_id"] = event.killer_id;
    json["victim_name"] = event.victim_name;
    json["weapon"] = event.weapon;
    json["is_teamkill"] = event.is_teamkill;
    json["is_me_killer"] = event.is_me_killer;
    json["is_me_victim"] = event.is_me_victim;
    return json;
}

std::int64_t saturating_i64(double value)
{
    using Limits = std::numeric_limits<std::int64_t>;
    // Must come first: NaN fails both range checks below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double kTwoPow63 = 9223372036854775808.0;
    // Uses >= because the largest int64, 2^63 - 1, has no exact double, while -2^63 has one and
    // fits, hence the strict < below.
    if (value >= kTwoPow63) {
        return Limits::max();
    }
    if (value < -kTwoPow63) {
        return Limits::min();
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b)
{
    using Limits = std::numeric_limits<std::int64_t>;
    // The bound is moved to the other side so the test itself cannot overflow: for a = min + 3 and
    // b = 5, a is below min + 5, so the result is min.
    if (b > 0 && a < Limits::min() + b) {
        return Limits::min();
    }
    if (b < 0 && a > Limits::max() + b) {
        return Limits::max();
    }
    return a - b;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b)
{
    using Limits = std::numeric_limits<std::int64_t>;
    if (b > 0 && a > Limits::max() - b) {
        return Limits::max();
    }
    // Here b is negative, so min - b lies above min and cannot overflow.
    if (b < 0 && a < Limits::min() - b) {
        return Limits::min();
    }
    return a + b;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace varnel
