// SPDX-License-Identifier: MIT
// One live-feed tick's CPU work: read a current-CRCON statistics body (~200 KB, 120 players,
// every key CRCON sends), build the snapshot, compare it with the previous one. Goal: <= 2 ms.
// Also the comparison alone for a busy tick, with the victims' side deciding the pairing or not,
// and for a contradictory one that spends the pairing search's whole budget.

#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "json.hpp"
#include "live_feed/crcon_records.hpp"
#include "live_feed/kill_detection.hpp"
#include "live_feed/snapshot.hpp"

namespace {

using varnel::Json;

constexpr int kPlayers = 120;
const char* const kWeapons[] = {"M1 GARAND", "KARABINER 98K", "MP40", "THOMPSON", "BAR", "MG42", "M1 CARBINE",
                                "GRENADE", "PANZERSCHRECK", "BAZOOKA", "STG44", "GEWEHR 43"};

std::string player_id(int i) { return "7656119800" + std::to_string(1000000 + i); }
std::string player_name(int i) { return "Player number " + std::to_string(i) + " [CLAN]"; }

// `round` grows every total a little, as five seconds of a busy match would.
std::string stats_body(int round, double timestamp)
{
    Json stats = Json::array();
    for (int i = 0; i < kPlayers; ++i) {
        Json weapons = Json::object();
        Json most_killed = Json::object();
        Json death_by = Json::object();
        int kills = 0;
        for (int w = 0; w < 6; ++w) {
            const int n = (i + w) % 5 + (w == i % 6 ? round : 0);
            weapons[kWeapons[(i + w) % 12]] = n;
            kills += n;
        }
        for (int v = 0; v < 12; ++v) {
            most_killed[player_name((i + v * 7 + 1) % kPlayers)] = (v + i) % 3 + (v == 0 ? round : 0);
            death_by[player_name((i + v * 5 + 3) % kPlayers)] = (v + i) % 4;
        }
        stats.push_back(Json{
            {"id", 1000 + i}, {"player_id", player_id(i)}, {"player", player_name(i)}, {"steaminfo", nullptr},
            {"map_id", 42}, {"kills", kills}, {"kills_streak", 3}, {"deaths", 10 + i % 7},
            {"deaths_without_kill_streak", 2}, {"teamkills", i % 2}, {"teamkills_streak", 0}, {"deaths_by_tk", 0},
            {"deaths_by_tk_streak", 0}, {"nb_vote_started", 0}, {"nb_voted_yes", 0}, {"nb_voted_no", 0},
            {"time_seconds", 1800 + i}, {"kills_per_minute", 0.83}, {"deaths_per_minute", 0.41},
            {"kill_death_ratio", 2.03}, {"longest_life_secs", 420}, {"shortest_life_secs", 3},
            {"combat", 120}, {"offense", 80}, {"defense", 140}, {"support", 60},
            {"most_killed", most_killed}, {"death_by", death_by}, {"weapons", weapons},
            {"death_by_weapons", weapons},
        });
    }
    return Json{{"result", {{"snapshot_timestamp", timestamp}, {"refresh_interval_sec", 5}, {"stats", stats}}},
                {"command", "get_live_game_stats"}, {"arguments", Json::object()}, {"failed", false},
                {"error", nullptr}, {"version", "v11.5.1"}, {"forward_results", nullptr}}
        .dump();
}

varnel::Snapshot snapshot_of(const std::string& body)
{
    auto read = varnel::read_live_stats_response(body);
    return varnel::build_snapshot(std::move(read->result.stats), read->result.snapshot_timestamp);
}

void BM_CrconTick(benchmark::State& state)
{
    const std::string previous = stats_body(0, 1700000000.0);
    const std::string current = stats_body(1, 1700000005.0);
    const varnel::Snapshot baseline_snapshot = snapshot_of(previous);
    std::size_t kills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<varnel::Snapshot> baseline = baseline_snapshot;
        state.ResumeTiming();
        auto read = varnel::read_live_stats_response(current);
        auto snapshot = varnel::build_snapshot(std::move(read->result.stats), read->result.snapshot_timestamp);
        const auto comparison =
            varnel::compare_with_baseline(baseline, std::move(snapshot), [] { return varnel::Identity{"", "me"}; });
        kills = comparison.kills.size();
        benchmark::DoNotOptimize(kills);
    }
    state.counters["body_bytes"] = static_cast<double>(current.size());
    state.counters["players"] = kPlayers;
    state.counters["kills"] = static_cast<double>(kills);
}
BENCHMARK(BM_CrconTick)->Unit(benchmark::kMicrosecond);

void BM_CrconReadStatsOnly(benchmark::State& state)
{
    const std::string current = stats_body(1, 1700000005.0);
    for (auto _ : state) {
        auto read = varnel::read_live_stats_response(current);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_CrconReadStatsOnly)->Unit(benchmark::kMicrosecond);

// Two snapshots five seconds apart, with the kills of that tick between them.
struct BusyTick {
    varnel::Snapshot baseline;
    varnel::Snapshot current;
};

// A fixed pseudo-random sequence, so every run times the same tick.
struct Lcg {
    unsigned seed;
    unsigned operator()(unsigned bound)
    {
        seed = seed * 1103515245U + 12345U;
        return (seed >> 8) % bound;
    }
};

std::vector<varnel::RawPlayerStats> players_without_kills(int count)
{
    std::vector<varnel::RawPlayerStats> players;
    for (int i = 0; i < count; ++i) {
        players.push_back(varnel::RawPlayerStats{player_name(i), player_id(i), 0, 0, {}, {}, varnel::CountMap{},
                                                 varnel::CountMap{}});
    }
    return players;
}

// One kill as both sides record it; the victim's side may name another weapon than the killer's.
void add_kill(varnel::RawPlayerStats& killer, varnel::RawPlayerStats& victim, const std::string& killer_weapon,
              const std::string& victim_weapon)
{
    killer.kills += 1;
    killer.weapons[killer_weapon] += 1;
    killer.most_killed[victim.player] += 1;
    (*victim.death_by)[killer.player] += 1;
    (*victim.death_by_weapons)[victim_weapon] += 1;
}

BusyTick tick_between(const std::vector<varnel::RawPlayerStats>& before,
                      const std::vector<varnel::RawPlayerStats>& after)
{
    return BusyTick{varnel::build_snapshot(before, 1700000000.0), varnel::build_snapshot(after, 1700000005.0)};
}

// A busy tick of 100 players: ~3 kills each, a quarter of them by grenade, pistol or shell, so
// most players have several victims and weapons to pair, and every victim's side tells.
BusyTick busy_tick()
{
    constexpr int kBusyPlayers = 100;
    const auto before = players_without_kills(kBusyPlayers);
    auto after = before;
    Lcg next{12345};
    for (int k = 0; k < kBusyPlayers; ++k) {
        auto& killer = after[static_cast<std::size_t>(k)];
        const int kills = static_cast<int>(next(6));
        for (int n = 0; n < kills; ++n) {
            const unsigned roll = next(100);
            const std::string weapon = roll < 16 ? "GRENADE" : roll < 24 ? "PISTOL" : roll < 30 ? "HOWITZER"
                                                                                  : kWeapons[k % 7];
            const int victims = roll < 16 ? 1 + static_cast<int>(next(3)) : roll >= 24 && roll < 30 ? 3 : 1;
            for (int v = 0; v < victims; ++v) {
                auto& victim = after[(static_cast<std::size_t>(k) + 1 + 2 * next(kBusyPlayers / 2)) % kBusyPlayers];
                add_kill(killer, victim, weapon, weapon);
            }
        }
    }
    return tick_between(before, after);
}

void time_comparison(benchmark::State& state, const BusyTick& tick, varnel::PairingOrder order)
{
    std::size_t kills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<varnel::Snapshot> baseline = tick.baseline;
        varnel::Snapshot current = tick.current;
        state.ResumeTiming();
        const auto comparison = varnel::compare_with_baseline(
            baseline, std::move(current), [] { return varnel::Identity{"", "me"}; }, order);
        kills = comparison.kills.size();
        benchmark::DoNotOptimize(kills);
    }
    state.counters["kills"] = static_cast<double>(kills);
}

void BM_CrconBusyTickPairedByEvidence(benchmark::State& state)
{
    time_comparison(state, busy_tick(), varnel::PairingOrder::by_evidence);
}
BENCHMARK(BM_CrconBusyTickPairedByEvidence)->Unit(benchmark::kMicrosecond);

void BM_CrconBusyTickInMapOrder(benchmark::State& state)
{
    time_comparison(state, busy_tick(), varnel::PairingOrder::map_order);
}
BENCHMARK(BM_CrconBusyTickInMapOrder)->Unit(benchmark::kMicrosecond);

// The pairing's worst case: a tick just under the event cap whose victims' sides contradict the
// killers' (every kill confirmed, weapons drawn independently on each side), so no pairing
// satisfies them all and the search runs until its budget is spent.
void BM_CrconContradictoryTickPairing(benchmark::State& state)
{
    constexpr int kKillers = 100;
    constexpr int kKillsEach = 10;
    const auto before = players_without_kills(kKillers);
    auto after = before;
    Lcg next{99};
    for (int k = 0; k < kKillers; ++k) {
        for (int n = 0; n < kKillsEach; ++n) {
            auto& victim = after[next(kKillers)];
            const std::string killer_weapon = kWeapons[next(12)];
            add_kill(after[static_cast<std::size_t>(k)], victim, killer_weapon, kWeapons[next(12)]);
        }
    }
    time_comparison(state, tick_between(before, after), varnel::PairingOrder::by_evidence);
}
BENCHMARK(BM_CrconContradictoryTickPairing)->Unit(benchmark::kMillisecond);

}  // namespace
