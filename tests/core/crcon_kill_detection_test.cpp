// SPDX-License-Identifier: MIT
#include "live_feed/kill_detection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crcon_snapshots.hpp"
#include "live_feed/live_feed.hpp"

namespace varnel {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

using testing::P;
using testing::snap;

// killer_id, victim_name, weapon, is_teamkill, is_me_killer, is_me_victim
struct Kill {
    std::string killer_id;
    std::string victim;
    std::string weapon;
    bool teamkill = false;
    bool me_killer = false;
    bool me_victim = false;
    auto operator<=>(const Kill&) const = default;
};

void PrintTo(const Kill& k, std::ostream* os)
{
    *os << "{" << k.killer_id << " " << k.victim << " " << k.weapon << " tk=" << k.teamkill << " meK=" << k.me_killer
        << " meV=" << k.me_victim << "}";
}

std::vector<Kill> as_kills(const std::vector<KillEvent>& events)
{
    std::vector<Kill> out;
    for (const auto& e : events) {
        out.push_back(Kill{e.killer_id, e.victim_name, e.weapon, e.is_teamkill, e.is_me_killer, e.is_me_victim});
    }
    // The order among one player's kills is not fixed; compare as a multiset.
    std::sort(out.begin(), out.end());
    return out;
}

struct CompareCase {
    const char* name;
    std::optional<Snapshot> baseline;
    Snapshot current;
    Identity me;
    BaselineOutcome outcome;
    std::vector<Kill> kills;
};

void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class CrconKillDetectionTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CrconKillDetectionTable, InfersKillsFromGrowth)
{
    const auto& c = GetParam();
    auto baseline = c.baseline;
    int identity_calls = 0;
    const auto comparison = compare_with_baseline(baseline, c.current, [&] {
        ++identity_calls;
        return c.me;
    });
    EXPECT_EQ(comparison.outcome, c.outcome);
    auto expected = c.kills;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(as_kills(comparison.kills), expected);
    // Only an unchanged snapshot leaves the old baseline in place.
    ASSERT_TRUE(baseline.has_value());
    const double expected_time = c.outcome == BaselineOutcome::unchanged ? c.baseline->time : c.current.time;
    EXPECT_EQ(baseline->time, expected_time);
    EXPECT_LE(identity_calls, 1);
}

const P kAbleBase{"1", "Able", 5, 0, {{"M1 GARAND", 5}}, {{"Baker", 2}, {"Charlie", 3}}};
const P kBaker{"2", "Baker", 1, 0, {}, {}};
const P kCharlie{"3", "Charlie", 4, 0, {}, {}};

const CompareCase kCases[] = {
    {"first_snapshot_sets_baseline", std::nullopt, snap(10, {{"1", "Able", 9, 1, {{"K98", 9}}, {{"x", 9}}}}), {},
     BaselineOutcome::baseline_set, {}},
    {"same_millisecond_is_unchanged", snap(100.0001, {kAbleBase}),
     snap(100.0004, {{"1", "Able", 6, 0, {{"M1 GARAND", 6}}, {{"Baker", 3}, {"Charlie", 3}}}}), {},
     BaselineOutcome::unchanged, {}},
    {"two_kills_one_weapon_two_victims", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 7, 0, {{"M1 GARAND", 7}}, {{"Baker", 3}, {"Charlie", 4}}}}), {},
     BaselineOutcome::diffed, {{"1", "Baker", "M1 GARAND"}, {"1", "Charlie", "M1 GARAND"}}},
    {"kill_and_teamkill_first_pair_is_teamkill", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 6, 1, {{"M1 GARAND", 5}}, {{"Baker", 3}, {"Charlie", 4}}}}), {},
     BaselineOutcome::diffed, {{"1", "Baker", "?", true}, {"1", "Charlie", "?", false}}},
    {"kills_rose_but_no_map_changed", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 6, 0, kAbleBase.weapons, kAbleBase.most_killed}}), {}, BaselineOutcome::diffed, {}},
    {"two_kills_one_weapon_no_victim", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 7, 0, {{"M1 GARAND", 6}}, kAbleBase.most_killed}}), {}, BaselineOutcome::diffed,
     {{"1", "?", "M1 GARAND"}}},
    {"newcomer_counts_all_totals", snap(100, {kAbleBase}),
     snap(105, {kAbleBase, {"9", "Dog", 3, 0, {{"MP40", 3}}, {{"Able", 2}, {"Baker", 1}}}}), {},
     BaselineOutcome::diffed, {{"9", "Able", "MP40"}, {"9", "Able", "MP40"}, {"9", "Baker", "MP40"}}},
    {"totals_fell_below_30_percent", snap(100, {kAbleBase, kBaker, kCharlie}),  // 5+1+4 = 10
     snap(105, {{"1", "Able", 2, 0, {{"M1 GARAND", 9}}, {}}, {"2", "Baker", 0, 0, {}, {}}, {"3", "Charlie", 0, 0, {}, {}}}),
     {}, BaselineOutcome::totals_fell, {}},
    {"totals_at_30_percent_is_no_reset", snap(100, {kAbleBase, kBaker, kCharlie}),
     snap(105, {{"1", "Able", 3, 0, {{"M1 GARAND", 6}}, {}}, {"2", "Baker", 0, 0, {}, {}}, {"3", "Charlie", 0, 0, {}, {}}}),
     {}, BaselineOutcome::diffed, {}},
    {"two_matched_players_falling_is_no_reset",
     snap(100, {{"1", "Able", 20, 0, {}, {}}, {"2", "Baker", 20, 0, {}, {}}}),
     snap(105, {{"1", "Able", 0, 0, {}, {}}, {"2", "Baker", 0, 0, {}, {}}}), {}, BaselineOutcome::diffed, {}},
    {"player_gone_or_names_gone_produce_nothing", snap(100, {kAbleBase, kBaker}),
     snap(105, {{"1", "Able", 5, 0, {}, {}}}), {}, BaselineOutcome::diffed, {}},
    {"my_name_in_other_ascii_case", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 7, 0, {{"M1 GARAND", 7}}, {{"Baker", 3}, {"Charlie", 4}}}}), {"", "CHARLIE"},
     BaselineOutcome::diffed, {{"1", "Baker", "M1 GARAND"}, {"1", "Charlie", "M1 GARAND", false, false, true}}},
    {"my_name_as_killer", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 6, 0, {{"M1 GARAND", 6}}, kAbleBase.most_killed}}), {"", "aBLE"},
     BaselineOutcome::diffed, {{"1", "?", "M1 GARAND", false, true, false}}},
    {"my_id_as_killer", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 6, 0, {{"M1 GARAND", 6}}, kAbleBase.most_killed}}), {"1", ""}, BaselineOutcome::diffed,
     {{"1", "?", "M1 GARAND", false, true, false}}},
    {"non_ascii_case_does_not_fold", snap(100, {{"1", "Able", 0, 0, {}, {}}}),
     snap(105, {{"1", "Able", 1, 0, {}, {{"éclair", 1}}}}), {"", "ÉCLAIR"}, BaselineOutcome::diffed,
     {{"1", "éclair", "?"}}},
    {"ascii_letters_around_a_shared_non_ascii_one_fold", snap(100, {{"1", "Able", 0, 0, {}, {}}}),
     snap(105, {{"1", "Able", 1, 0, {}, {{"Éclair", 1}}}}), {"", "ÉCLAIR"}, BaselineOutcome::diffed,
     {{"1", "Éclair", "?", false, false, true}}},
    {"empty_name_never_matches_unknown_victim", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 6, 0, {{"M1 GARAND", 6}}, kAbleBase.most_killed}}), {"", ""}, BaselineOutcome::diffed,
     {{"1", "?", "M1 GARAND"}}},
    // CRCON 11.12+: most_killed keyed by the victim's player id.
    {"victim_id_shown_as_name_and_matched_by_my_id", snap(100, {kAbleBase, kBaker}),
     snap(105, {{"1", "Able", 6, 0, {{"M1 GARAND", 6}}, {{"Baker", 2}, {"Charlie", 3}, {"2", 1}}}, kBaker}),
     {"2", ""}, BaselineOutcome::diffed, {{"1", "Baker", "M1 GARAND", false, false, true}}},
    {"victim_id_known_only_from_baseline", snap(100, {kAbleBase, {"7", "Easy", 0, 0, {}, {}}}),
     snap(105, {{"1", "Able", 6, 0, {{"M1 GARAND", 6}}, {{"Baker", 2}, {"Charlie", 3}, {"7", 1}}}}), {"", "easy"},
     BaselineOutcome::diffed, {{"1", "Easy", "M1 GARAND", false, false, true}}},
    {"victim_key_matching_no_player_stays", snap(100, {kAbleBase}),
     snap(105, {{"1", "Able", 6, 0, {{"M1 GARAND", 6}}, {{"Baker", 2}, {"Charlie", 3}, {"76561198", 1}}}}), {"2", ""},
     BaselineOutcome::diffed, {{"1", "76561198", "M1 GARAND"}}},
    {"totals_at_the_ends_of_the_range", snap(100, {{"1", "Able", kMin, kMin, {{"K", 0}}, {}}}),
     snap(105, {{"1", "Able", kMax, kMin, {{"K", 1}}, {}}}), {}, BaselineOutcome::diffed, {{"1", "?", "K"}}},
};

INSTANTIATE_TEST_SUITE_P(Comparisons, CrconKillDetectionTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CompareCase>& row) { return std::string(row.param.name); });

// A tick past the cap makes no events at all, but its snapshot is still the new baseline.
struct CapCase {
    const char* name;
    std::vector<P> current;
    BaselineOutcome outcome;
    std::int64_t events;             // made when the tick is plausible
    std::int64_t implausible_kills;  // reported when it is not
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class CrconTickCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(CrconTickCap, PastTheCapNothingIsMadeAndTheSnapshotIsTheBaseline)
{
    const auto& c = GetParam();
    std::optional<Snapshot> baseline = snap(100, {{"1", "Able"}, {"2", "Baker"}, {"3", "Charlie"}});
    const auto comparison = compare_with_baseline(baseline, snap(105, c.current), [] { return Identity{}; });
    EXPECT_EQ(comparison.outcome, c.outcome);
    EXPECT_EQ(static_cast<std::int64_t>(comparison.kills.size()), c.events);
    EXPECT_EQ(comparison.implausible_kills, c.implausible_kills);
    EXPECT_EQ(baseline->time, 105);
    EXPECT_EQ(count_kills(*baseline, snap(110, c.current)), 0);  // the next tick starts from it
}

P grown(std::string id, std::int64_t kills, std::int64_t weapons, std::int64_t victims)
{
    return P{id, "P" + id, kills, 0, {{"MP40", weapons}}, {{"Dog", victims}}};
}

const CapCase kCapCases[] = {
    {"exactly_the_cap", {grown("1", 400, 400, 400), grown("2", 400, 400, 400), grown("3", 200, 200, 200)},
     BaselineOutcome::diffed, 1000, 0},
    {"one_past_the_cap_over_three_players",
     {grown("1", 400, 400, 400), grown("2", 400, 400, 400), grown("3", 201, 201, 201)}, BaselineOutcome::implausible,
     0, 1001},
    // Counted as events would be: kills without a name on either map make none.
    {"unnamed_kills_do_not_count", {grown("1", 5000, 10, 900)}, BaselineOutcome::diffed, 900, 0},
    {"one_player_claims_everything", {P{"1", "Able", kMax, kMax, {{"K", kMax}}, {{"v", kMax}}}},
     BaselineOutcome::implausible, 0, kMax},
    {"many_players_saturate",
     {P{"1", "A", kMax, 0, {{"K", kMax}}, {}}, P{"2", "B", kMax, 0, {{"K", kMax}}, {}},
      P{"3", "C", kMax, 0, {{"K", kMax}}, {}}},
     BaselineOutcome::implausible, 0, kMax},
};

INSTANTIATE_TEST_SUITE_P(Ticks, CrconTickCap, ::testing::ValuesIn(kCapCases),
                         [](const ::testing::TestParamInfo<CapCase>& row) { return std::string(row.param.name); });

TEST(CrconTickCap, FeedReportsTheImplausibleTickAndGoesOnFromIt)
{
    LiveFeed feed(nullptr);
    std::vector<std::string> emitted;
    const EventSink sink = [&](std::string_view name, const Json&) { emitted.emplace_back(name); };
    EXPECT_EQ(feed.compare(snap(100, {{"1", "Able"}}), std::nullopt, sink), std::nullopt);
    EXPECT_EQ(feed.compare(snap(105, {grown("1", 3000, 3000, 3000)}), std::nullopt, sink),
              "implausible tick: 3000 kills");
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(feed.compare(snap(110, {grown("1", 3001, 3001, 3001)}), std::nullopt, sink), std::nullopt);
    EXPECT_EQ(emitted, (std::vector<std::string>{"kill-event"}));
}

TEST(CrconKillDetection, EventCarriesTruncatedTimeAndKeysInOrder)
{
    std::optional<Snapshot> baseline = snap(-3, {{"1", "Able", 0, 0, {}, {}}});
    const auto comparison =
        compare_with_baseline(baseline, snap(-1.7, {{"1", "Able", 1, 0, {{"K", 1}}, {{"v", 1}}}}), [] {
            return Identity{};
        });
    ASSERT_EQ(comparison.kills.size(), 1U);
    EXPECT_EQ(to_json(comparison.kills[0]).dump(),
              R"({"ts":-1,"killer_name":"Able","killer_id":"1","victim_name":"v","weapon":"K",)"
              R"("is_teamkill":false,"is_me_killer":false,"is_me_victim":false})");
}

struct TruncationCase {
    const char* name;
    double value;
    std::int64_t expected;
};

class CrconTruncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(CrconTruncation, TowardZeroSaturating)
{
    EXPECT_EQ(saturating_i64(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CrconTruncation,
    ::testing::Values(TruncationCase{"positive_fraction", 1700000000.9, 1700000000},
                      TruncationCase{"negative_fraction", -2.9, -2}, TruncationCase{"nan", std::nan(""), 0},
                      TruncationCase{"too_large", 1e30, kMax}, TruncationCase{"too_small", -1e30, kMin},
                      TruncationCase{"infinity", std::numeric_limits<double>::infinity(), kMax},
                      TruncationCase{"two_pow_63", 9223372036854775808.0, kMax}),
    [](const ::testing::TestParamInfo<TruncationCase>& row) { return std::string(row.param.name); });

TEST(CrconKillDetection, ThirtyPercentRuleHoldsAtTheEndsOfTheRange)
{
    EXPECT_TRUE(below_thirty_percent(2, 10));
    EXPECT_FALSE(below_thirty_percent(3, 10));
    EXPECT_TRUE(below_thirty_percent(3, 11));  // 30 < 33
    EXPECT_FALSE(below_thirty_percent(kMax, kMax));
    EXPECT_TRUE(below_thirty_percent(kMax / 4, kMax));
    EXPECT_FALSE(below_thirty_percent(kMax / 3, kMax));
    EXPECT_TRUE(below_thirty_percent(kMin, 10));
}

// LiveFeed::compare: the map-start rule and emission around the baseline.
class CrconCompareWithMapStart : public ::testing::Test {
protected:
    std::vector<std::string> emitted;
    EventSink sink = [this](std::string_view name, const Json& payload) {
        emitted.push_back(std::string(name) + (payload.is_null() ? "" : ":" + payload["victim_name"].get<std::string>()));
    };
    LiveFeed feed{nullptr};
};

TEST_F(CrconCompareWithMapStart, NewMapResetsAndSkipsKillsOfThatTickAndTheNext)
{
    feed.compare(snap(100, {{"1", "Able", 0, 0, {}, {}}}), 1000, sink);
    feed.compare(snap(105, {{"1", "Able", 1, 0, {}, {{"a", 1}}}}), 1000, sink);
    EXPECT_EQ(emitted, (std::vector<std::string>{"kill-event:a"}));
    emitted.clear();
    // New map: one reset; the next snapshot only becomes the baseline.
    feed.compare(snap(110, {{"1", "Able", 2, 0, {}, {{"a", 1}, {"b", 1}}}}), 2000, sink);
    feed.compare(snap(115, {{"1", "Able", 3, 0, {}, {{"a", 2}, {"b", 1}}}}), 2000, sink);
    EXPECT_EQ(emitted, (std::vector<std::string>{"match-reset"}));
    feed.compare(snap(120, {{"1", "Able", 4, 0, {}, {{"a", 2}, {"b", 2}}}}), 2000, sink);
    EXPECT_EQ(emitted, (std::vector<std::string>{"match-reset", "kill-event:b"}));
}

TEST_F(CrconCompareWithMapStart, MissingMapStartNeitherComparesNorForgetsIt)
{
    feed.compare(snap(100, {{"1", "Able", 0, 0, {}, {}}}), 1000, sink);
    feed.compare(snap(105, {{"1", "Able", 1, 0, {}, {{"a", 1}}}}), std::nullopt, sink);
    feed.compare(snap(110, {{"1", "Able", 2, 0, {}, {{"a", 2}}}}), 1000, sink);
    EXPECT_EQ(emitted, (std::vector<std::string>{"kill-event:a", "kill-event:a"}));
    feed.compare(snap(115, {{"1", "Able", 2, 0, {}, {{"a", 2}}}}), 999, sink);
    EXPECT_EQ(emitted.back(), "match-reset");
}

TEST_F(CrconCompareWithMapStart, TotalsFallEmitsResetAndUsesTheFallenSnapshotAsBaseline)
{
    feed.compare(snap(100, {{"1", "A", 4, 0, {}, {}}, {"2", "B", 3, 0, {}, {}}, {"3", "C", 3, 0, {}, {}}}), std::nullopt,
                 sink);
    feed.compare(snap(105, {{"1", "A", 1, 0, {}, {{"x", 1}}}, {"2", "B", 0, 0, {}, {}}, {"3", "C", 0, 0, {}, {}}}),
                 std::nullopt, sink);
    feed.compare(snap(110, {{"1", "A", 2, 0, {}, {{"x", 2}}}, {"2", "B", 0, 0, {}, {}}, {"3", "C", 0, 0, {}, {}}}),
                 std::nullopt, sink);
    EXPECT_EQ(emitted, (std::vector<std::string>{"match-reset", "kill-event:x"}));
}

TEST_F(CrconCompareWithMapStart, IdentityIsReadAtComparisonTime)
{
    feed.compare(snap(100, {{"1", "Able", 0, 0, {}, {}}}), std::nullopt, sink);
    feed.set_config(CrconConfig{"http://x", "", "dog"});
    std::vector<Json> kills;
    feed.compare(snap(105, {{"1", "Able", 1, 0, {}, {{"Dog", 1}}}}), std::nullopt,
                 [&](std::string_view, const Json& payload) { kills.push_back(payload); });
    ASSERT_EQ(kills.size(), 1U);
    EXPECT_TRUE(kills[0]["is_me_victim"].get<bool>());
}

}  // namespace
}  // namespace varnel
