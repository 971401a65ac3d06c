// SPDX-License-Identifier: MIT
#include "live_feed/kill_pairing.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/crcon_snapshots.hpp"
#include "live_feed/kill_detection.hpp"

namespace varnel {
namespace {

using testing::P;
using testing::snap;

struct Kill {
    std::string killer_id;
    std::string victim;
    std::string weapon;
    auto operator<=>(const Kill&) const = default;
};

void PrintTo(const Kill& k, std::ostream* os) { *os << "{" << k.killer_id << " " << k.victim << " " << k.weapon << "}"; }

std::vector<Kill> sorted_kills(const std::vector<KillEvent>& events)
{
    std::vector<Kill> out;
    for (const auto& e : events) {
        out.push_back(Kill{e.killer_id, e.victim_name, e.weapon});
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct PairingCase {
    const char* name;
    Snapshot baseline;
    Snapshot current;
    std::vector<Kill> kills;  // as a multiset; the stable order alone would pair them otherwise
};

void PrintTo(const PairingCase& c, std::ostream* os) { *os << c.name; }

class CrconKillPairing : public ::testing::TestWithParam<PairingCase> {};

TEST_P(CrconKillPairing, VictimsSideDecides)
{
    const auto& c = GetParam();
    auto expected = c.kills;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_kills(infer_kills(c.baseline, c.current, Identity{})), expected);
}

const CountMap kNone{};

// Able (1) grew THOMPSON and GRENADE over Baker (2) and Charlie (3); sorted by name, GRENADE would
// go to Baker, but Baker's own totals say THOMPSON.
const PairingCase kPairingCases[] = {
    {"two_victims_two_weapons_keyed_by_id",
     snap(100, {{"1", "Able"}, {"2", "Baker", 0, 0, {}, {}, kNone, kNone}, {"3", "Charlie", 0, 0, {}, {}, kNone, kNone}}),
     snap(105, {{"1", "Able", 2, 0, {{"GRENADE", 1}, {"THOMPSON", 1}}, {{"2", 1}, {"3", 1}}},
                {"2", "Baker", 0, 0, {}, {}, CountMap{{"1", 1}}, CountMap{{"THOMPSON", 1}}},
                {"3", "Charlie", 0, 0, {}, {}, CountMap{{"1", 1}}, CountMap{{"GRENADE", 1}}}}),
     {{"1", "Baker", "THOMPSON"}, {"1", "Charlie", "GRENADE"}}},
    {"older_servers_key_both_sides_by_name",
     snap(100, {{"1", "Able"}, {"2", "Baker", 0, 0, {}, {}, CountMap{{"Dog", 4}}, CountMap{{"BAR", 4}}},
                {"3", "Charlie", 0, 0, {}, {}, kNone, kNone}}),
     snap(105, {{"1", "Able", 2, 0, {{"BAR", 1}, {"M1 GARAND", 1}}, {{"Baker", 1}, {"Charlie", 1}}},
                {"2", "Baker", 0, 0, {}, {}, CountMap{{"Dog", 4}, {"Able", 1}}, CountMap{{"BAR", 4}, {"M1 GARAND", 1}}},
                {"3", "Charlie", 0, 0, {}, {}, CountMap{{"Able", 1}}, CountMap{{"BAR", 1}}}}),
     {{"1", "Baker", "M1 GARAND"}, {"1", "Charlie", "BAR"}}},
    // Charlie died to Able and to Baker, by MP40 and GRENADE: only Baker's one weapon tells whose
    // was whose. Dog's record has no death maps, so Dog gets what Able has left.
    {"victim_killed_by_two_players",
     snap(100, {{"1", "Able"}, {"2", "Baker"}, {"3", "Charlie", 0, 0, {}, {}, kNone, kNone}, {"4", "Dog"}}),
     snap(105, {{"1", "Able", 2, 0, {{"GRENADE", 1}, {"MP40", 1}}, {{"Charlie", 1}, {"Dog", 1}}},
                {"2", "Baker", 1, 0, {{"GRENADE", 1}}, {{"Charlie", 1}}},
                {"3", "Charlie", 0, 0, {}, {}, CountMap{{"1", 1}, {"2", 1}}, CountMap{{"GRENADE", 1}, {"MP40", 1}}},
                {"4", "Dog"}}),
     {{"1", "Charlie", "MP40"}, {"1", "Dog", "GRENADE"}, {"2", "Charlie", "GRENADE"}}},
    // Zed left before the snapshot; Baker's side says MP40, so Zed had the GRENADE.
    {"victim_missing_from_the_snapshot",
     snap(100, {{"1", "Able"}, {"2", "Baker", 0, 0, {}, {}, kNone, kNone}, {"9", "Zed"}}),
     snap(105, {{"1", "Able", 2, 0, {{"GRENADE", 1}, {"MP40", 1}}, {{"Baker", 1}, {"Zed", 1}}},
                {"2", "Baker", 0, 0, {}, {}, CountMap{{"1", 1}}, CountMap{{"MP40", 1}}}}),
     {{"1", "Baker", "MP40"}, {"1", "Zed", "GRENADE"}}},
    // A newcomer's totals are all new, the death maps as much as the kills.
    {"victim_new_this_tick", snap(100, {{"1", "Able"}}),
     snap(105, {{"1", "Able", 2, 0, {{"GRENADE", 1}, {"MP40", 1}}, {{"Baker", 1}, {"Charlie", 1}}},
                {"2", "Baker", 0, 0, {}, {}, CountMap{{"1", 1}}, CountMap{{"MP40", 1}}},
                {"3", "Charlie"}}),
     {{"1", "Baker", "MP40"}, {"1", "Charlie", "GRENADE"}}},
    // An artillery shell killing three, and a rifle kill, among four victims.
    {"one_weapon_many_victims",
     snap(100, {{"1", "Able"}, {"2", "B", 0, 0, {}, {}, kNone, kNone}, {"3", "C", 0, 0, {}, {}, kNone, kNone},
                {"4", "D", 0, 0, {}, {}, kNone, kNone}, {"5", "E", 0, 0, {}, {}, kNone, kNone}}),
     snap(105, {{"1", "Able", 4, 0, {{"155MM HOWITZER", 3}, {"M1 GARAND", 1}}, {{"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}}},
                {"2", "B", 0, 0, {}, {}, CountMap{{"1", 1}}, CountMap{{"M1 GARAND", 1}}},
                {"3", "C", 0, 0, {}, {}, CountMap{{"1", 1}}, CountMap{{"155MM HOWITZER", 1}}},
                {"4", "D", 0, 0, {}, {}, CountMap{{"1", 1}}, CountMap{{"155MM HOWITZER", 1}}},
                {"5", "E", 0, 0, {}, {}, CountMap{{"1", 1}}, CountMap{{"155MM HOWITZER", 1}}}}),
     {{"1", "B", "M1 GARAND"}, {"1", "C", "155MM HOWITZER"}, {"1", "D", "155MM HOWITZER"},
      {"1", "E", "155MM HOWITZER"}}},
};

INSTANTIATE_TEST_SUITE_P(Ticks, CrconKillPairing, ::testing::ValuesIn(kPairingCases),
                         [](const ::testing::TestParamInfo<PairingCase>& row) { return std::string(row.param.name); });

// Where the victims cannot tell, the order is victim name, then weapon name, whatever the keys:
// here the ids sort the other way round, and the second victim's side names another killer.
TEST(CrconKillPairingStable, UndecidedTicksPairByNameAndRepeat)
{
    const Snapshot baseline = snap(100, {{"1", "Able"}, {"9", "Baker"}, {"3", "Charlie", 0, 0, {}, {}, kNone, kNone}});
    const Snapshot current =
        snap(105, {{"1", "Able", 2, 0, {{"GRENADE", 1}, {"THOMPSON", 1}}, {{"9", 1}, {"3", 1}}}, {"9", "Baker"},
                   {"3", "Charlie", 0, 0, {}, {}, CountMap{{"5", 1}}, CountMap{{"GRENADE", 1}}}});
    const auto kills = infer_kills(baseline, current, Identity{});
    ASSERT_EQ(kills.size(), 2U);
    EXPECT_EQ(std::tie(kills[0].victim_name, kills[0].weapon), std::make_tuple("Baker", "GRENADE"));
    EXPECT_EQ(std::tie(kills[1].victim_name, kills[1].weapon), std::make_tuple("Charlie", "THOMPSON"));
    // The maps' own order would have put Charlie (id 3) first.
    const auto by_key = infer_kills(baseline, current, Identity{}, PairingOrder::map_order);
    EXPECT_EQ(by_key[0].victim_name, "Charlie");
    for (int i = 0; i < 3; ++i) {
        const auto again = infer_kills(baseline, current, Identity{});
        EXPECT_EQ(sorted_kills(again), sorted_kills(kills));
        EXPECT_EQ(again[0].victim_name, kills[0].victim_name);
    }
}

// What one killer was credited with in one tick: how many events, team kills and "?"s, and the
// names on them.
struct Credit {
    int events = 0;
    int teamkills = 0;
    int unknown_victims = 0;
    int unknown_weapons = 0;
    std::multiset<std::string> victims;
    std::multiset<std::string> weapons;
};

std::map<std::string, Credit> credit_of(const std::vector<KillEvent>& events)
{
    std::map<std::string, Credit> out;
    for (const auto& e : events) {
        Credit& c = out[e.killer_id];
        ++c.events;
        c.teamkills += e.is_teamkill ? 1 : 0;
        if (e.victim_name == "?") {
            ++c.unknown_victims;
        } else {
            c.victims.insert(e.victim_name);
        }
        if (e.weapon == "?") {
            ++c.unknown_weapons;
        } else {
            c.weapons.insert(e.weapon);
        }
    }
    return out;
}

bool within(const std::multiset<std::string>& part, const std::multiset<std::string>& whole)
{
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// Busy random ticks, with consistent, missing and contradicting victims' sides, and lists longer
// than the kills: whatever the evidence says, each killer gets as many events, team kills and
// "?"s as in the maps' own order, and only names their maps grew by. Only the pairing may differ.
TEST(CrconKillPairingStable, ReorderingKeepsEveryEventOneTheRuleCouldMake)
{
    std::mt19937 random(7);
    const std::vector<std::string> weapons{"BAR", "GRENADE", "MG42", "MP40", "SATCHEL"};
    constexpr int kPlayers = 14;
    for (int round = 0; round < 60; ++round) {
        std::vector<P> before;
        for (int i = 0; i < kPlayers; ++i) {
            before.push_back(P{std::to_string(i), "N" + std::to_string((i * 5) % kPlayers), 0, 0, {}, {}, CountMap{},
                               CountMap{}});
        }
        std::vector<P> after = before;
        std::map<std::string, std::multiset<std::string>> grown_victims;
        std::map<std::string, std::multiset<std::string>> grown_weapons;
        const bool keyed_by_id = random() % 2 == 0;
        const int kills = static_cast<int>(random() % 60);
        for (int k = 0; k < kills; ++k) {
            P& killer = after[random() % kPlayers];
            P& victim = after[random() % kPlayers];
            const std::string& weapon = weapons[random() % weapons.size()];
            (random() % 8 == 0 ? killer.teamkills : killer.kills) += 1;
            killer.weapons[weapon] += 1;
            killer.most_killed[keyed_by_id ? victim.id : victim.name] += 1;
            grown_victims[killer.id].insert(victim.name);
            grown_weapons[killer.id].insert(weapon);
            (*victim.death_by)[random() % 10 == 0 ? "someone else" : killer.id] += 1;
            (*victim.death_by_weapons)[random() % 10 == 0 ? "MG42" : weapon] += 1;
        }
        for (P& p : after) {
            switch (random() % 8) {
            case 0: p.death_by.reset(); break;  // an older server
            case 1: p.kills += 1; break;        // a kill no map shows
            case 2:                             // more weapons than kills
                p.weapons["BAR"] += 2;
                grown_weapons[p.id].insert({"BAR", "BAR"});
                break;
            default: break;
            }
        }
        after.erase(after.begin() + static_cast<long>(random() % kPlayers));  // a victim who left
        const Snapshot base = snap(100, before);
        const Snapshot cur = snap(105, after);

        const auto by_key = credit_of(infer_kills(base, cur, Identity{}, PairingOrder::map_order));
        const auto by_evidence = credit_of(infer_kills(base, cur, Identity{}));
        ASSERT_EQ(by_key.size(), by_evidence.size()) << "round " << round;
        for (const auto& [id, got] : by_evidence) {
            ASSERT_TRUE(by_key.contains(id)) << "round " << round;
            const Credit& old = by_key.at(id);
            EXPECT_EQ(std::tie(got.events, got.teamkills, got.unknown_victims, got.unknown_weapons),
                      std::tie(old.events, old.teamkills, old.unknown_victims, old.unknown_weapons))
                << "round " << round << " killer " << id;
            EXPECT_TRUE(within(got.victims, grown_victims[id])) << "round " << round << " killer " << id;
            EXPECT_TRUE(within(got.weapons, grown_weapons[id])) << "round " << round << " killer " << id;
        }
    }
}

// A busy tick whose victims contradict every pairing: the search is cut short, in the middle of
// a pairing, and what it settles for must still be valid.
TEST(CrconKillPairingStable, SearchCutShortStillKeepsEveryEventValid)
{
    std::mt19937 random(3);
    const std::vector<std::string> weapons{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};
    constexpr int kPlayers = 30;
    std::vector<P> before;
    for (int i = 0; i < kPlayers; ++i) {
        before.push_back(P{std::to_string(i), "N" + std::to_string(i), 0, 0, {}, {}, CountMap{}, CountMap{}});
    }
    std::vector<P> after = before;
    std::map<std::string, std::multiset<std::string>> grown_victims;
    std::map<std::string, std::multiset<std::string>> grown_weapons;
    for (P& killer : after) {
        for (int n = 0; n < 10; ++n) {
            P& victim = after[random() % kPlayers];
            const std::string& weapon = weapons[random() % weapons.size()];
            killer.kills += 1;
            killer.weapons[weapon] += 1;
            killer.most_killed[victim.name] += 1;
            grown_victims[killer.id].insert(victim.name);
            grown_weapons[killer.id].insert(weapon);
            (*victim.death_by)[killer.id] += 1;
            (*victim.death_by_weapons)[weapons[random() % weapons.size()]] += 1;
        }
    }
    const Snapshot base = snap(100, before);
    const Snapshot cur = snap(105, after);
    ASSERT_EQ(count_kills(base, cur), 10 * kPlayers);
    const auto credit = credit_of(infer_kills(base, cur, Identity{}));
    ASSERT_EQ(credit.size(), static_cast<std::size_t>(kPlayers));
    for (const auto& [id, got] : credit) {
        EXPECT_EQ(got.events, 10) << id;
        EXPECT_EQ(got.victims, grown_victims[id]) << id;
        EXPECT_EQ(got.weapons, grown_weapons[id]) << id;
    }
}

}  // namespace
}  // namespace varnel
