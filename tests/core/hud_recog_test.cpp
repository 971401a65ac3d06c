// SPDX-License-Identifier: MIT
#include "hud_recog/hud_recogniser.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "hud_recog/hud_text_rules.hpp"
#include "hud_recog/red_mask.hpp"

namespace varnel {
namespace {

// ---- red_mask ------------------------------------------------------------------------------

struct MaskCase {
    const char* name;
    std::uint8_t b, g, r, a;
    bool red;
};

class RedMaskRule : public ::testing::TestWithParam<MaskCase> {};

TEST_P(RedMaskRule, MarksOnlyStronglyRedPixels)
{
    const auto& row = GetParam();
    // The pixel under test sits between two others, so an off-by-one in the stride shows.
    HudFrame image{{0, 0, 255, 255, row.b, row.g, row.r, row.a, 255, 255, 255, 255}, 3, 1};
    const HudFrame mask = red_mask(image);
    ASSERT_EQ(mask.width, 3u);
    ASSERT_EQ(mask.height, 1u);
    const std::uint8_t level = row.red ? 255 : 0;
    const std::vector<std::uint8_t> expected{255, 255, 255, 255, level, level, level, 255, 0, 0, 0, 255};
    EXPECT_EQ(mask.pixels, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, RedMaskRule,
    ::testing::Values(MaskCase{"hud_red", 40, 60, 200, 255, true}, MaskCase{"r140_never", 0, 0, 140, 255, false},
                      MaskCase{"r141_enough", 115, 95, 141, 255, true},
                      MaskCase{"green_gap_45", 0, 96, 141, 255, false},
                      MaskCase{"blue_gap_25", 116, 0, 141, 255, false},
                      MaskCase{"magenta", 160, 100, 180, 255, false}, MaskCase{"white", 255, 255, 255, 255, false},
                      MaskCase{"alpha_ignored", 40, 60, 200, 0, true}, MaskCase{"pure_red", 0, 0, 255, 255, true}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- parse_leading_int ---------------------------------------------------------------------

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<std::int32_t> value;
};

class ParseLeadingInt : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLeadingInt, ReadsTheSignedNumberAWordStartsWith)
{
    EXPECT_EQ(parse_leading_int(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ParseLeadingInt,
    ::testing::Values(ParseCase{"with_label", "1234MIL", 1234}, ParseCase{"unicode_minus", "\xE2\x88\x92" "45", -45},
                      ParseCase{"ascii_minus", "-45", -45}, ParseCase{"plus", "+7", 7},
                      ParseCase{"decimal", "12.5", 12}, ParseCase{"label_first", "MIL1234", std::nullopt},
                      ParseCase{"lone_minus", "-", std::nullopt}, ParseCase{"lone_plus", "+", std::nullopt},
                      ParseCase{"two_signs", "-+5", std::nullopt}, ParseCase{"too_big", "99999999999", std::nullopt},
                      ParseCase{"int_max", "2147483647", 2147483647},
                      ParseCase{"one_past_max", "2147483648", std::nullopt},
                      ParseCase{"int_min", "-2147483648", std::numeric_limits<std::int32_t>::min()},
                      ParseCase{"zero", "0", 0}, ParseCase{"ascii_spaces", " \t12 \n", 12},
                      ParseCase{"unicode_spaces", "\xC2\xA0\xE3\x80\x80" "33\xE2\x80\xAF", 33},
                      ParseCase{"space_after_sign", "- 5", std::nullopt},
                      ParseCase{"fullwidth_digits", "\xEF\xBC\x91\xEF\xBC\x92", std::nullopt},
                      ParseCase{"empty", "", std::nullopt}, ParseCase{"broken_utf8", "\xFF" "12", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- is_mil_label --------------------------------------------------------------------------

struct LabelCase {
    const char* name;
    const char* text;
    bool label;
};

class MilLabelRule : public ::testing::TestWithParam<LabelCase> {};

TEST_P(MilLabelRule, AcceptsMilAndItsUsualMisreadings)
{
    EXPECT_EQ(is_mil_label(GetParam().text), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MilLabelRule,
    ::testing::Values(LabelCase{"mil", "MIL", true}, LabelCase{"lower", "mil", true},
                      LabelCase{"with_number", "1234MIL", true}, LabelCase{"m1l", "M1L", true},
                      LabelCase{"mi_bar", "MI|", true}, LabelCase{"hil", "HIL", true}, LabelCase{"nil", "NIL", true},
                      LabelCase{"dotted_capital_i", "M\xC4\xB0L", true}, LabelCase{"dotless_i", "m\xC4\xB1l", true},
                      LabelCase{"mii", "MII", true}, LabelCase{"trailing_blank", "MIL ", false},
                      LabelCase{"too_short", "IL", false}, LabelCase{"mils", "MILS", false},
                      LabelCase{"number_only", "1234", false}, LabelCase{"empty", "", false},
                      // Full upper-casing turns U+0149 into an apostrophe and N, which then counts as M.
                      LabelCase{"expanding_upper_case", "x\xC5\x89ii", true},
                      LabelCase{"expanding_upper_case_misread", "\xC5\x89" "1l", true},
                      LabelCase{"expanding_upper_case_short", "\xC5\x89i", false},
                      LabelCase{"fl_ligature", "M\xEF\xAC\x82", false}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- pick_value ----------------------------------------------------------------------------

TEST(PickValue, TakesTheNumberFurthestRightAndTheLaterOfEqualEdges)
{
    EXPECT_EQ(pick_value({{"1180", 10, 60, 0}, {"MIL", 70, 99, 0}, {"1234", 100, 150, 0}, {"77", 5, 40, 0}}), 1234);
    EXPECT_EQ(pick_value({{"1", 0, 50, 0}, {"2", 10, 50, 0}, {"x", 0, 90, 0}}), 2);
    EXPECT_EQ(pick_value({{"MIL", 0, 10, 0}, {"abc", 0, 20, 0}}), std::nullopt);
    EXPECT_EQ(pick_value({}), std::nullopt);
    EXPECT_EQ(pick_value({{"-5", 0, 10, 0}}), -5);
}

// ---- recognise_hud -------------------------------------------------------------------------

// Returns scripted words per pass and records what it was shown, red pass first. The passes may
// be asked for from two threads at once.
class ScriptedOcr : public OcrEngine {
public:
    std::optional<std::vector<HudWord>> recognise(const HudFrame& image, OcrPass pass) override
    {
        std::lock_guard lock(mutex);
        seen.insert(pass == OcrPass::red_text ? seen.begin() : seen.end(), {pass, image});
        return pass == OcrPass::red_text ? red : raw;
    }
    std::optional<std::vector<HudWord>> red;
    std::optional<std::vector<HudWord>> raw;
    std::mutex mutex;
    std::vector<std::pair<OcrPass, HudFrame>> seen;
};

struct OutcomeCase {
    const char* name;
    std::optional<std::vector<HudWord>> red;
    std::optional<std::vector<HudWord>> raw;
    std::optional<std::int32_t> value;
    const char* status;
    const char* words;
};

class RecogniseHudOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RecogniseHudOutcome, GivesValueStatusAndWordsText)
{
    const auto& row = GetParam();
    auto* engine = new ScriptedOcr;
    engine->red = row.red;
    engine->raw = row.raw;
    OcrEngineCell cell([engine] { return std::unique_ptr<OcrEngine>(engine); });
    const RedMilReading reading = recognise_hud(HudFrame{std::vector<std::uint8_t>(8 * 4, 0), 8, 1}, cell);
    EXPECT_EQ(reading.value, row.value);
    EXPECT_EQ(reading.status, row.status);
    EXPECT_EQ(reading.words, row.words);
}

const std::vector<HudWord> kRedNumber{{"1180", 10, 80, 5}};
const std::vector<HudWord> kWhiteList{{"950MIL", 0, 60, 5}, {"1180", 70, 120, 5}, {"MIL", 125, 160, 5}};

INSTANTIATE_TEST_SUITE_P(
    Passes, RecogniseHudOutcome,
    ::testing::Values(
        // A white number at the left does not reach the red pass.
        OutcomeCase{"red_number", kRedNumber, kWhiteList, 1180, "ok", "950MIL | 1180 | MIL  ||RED: 1180"},
        OutcomeCase{"red_label_only_two_labels",
                    std::vector<HudWord>{{"MIL", 0, 9, 0}},
                    std::vector<HudWord>{{"1180MIL", 0, 50, 0}, {"1234MIL", 60, 110, 0}, {"99", 120, 130, 0}}, 1234,
                    "ok-fallback", "1180MIL | 1234MIL | 99  ||RED: MIL"},
        OutcomeCase{"one_label_is_not_enough", std::vector<HudWord>{}, std::vector<HudWord>{{"1234MIL", 0, 50, 0}},
                    std::nullopt, "no-red-detected", "1234MIL  ||RED: "},
        OutcomeCase{"labels_without_numbers", std::vector<HudWord>{},
                    std::vector<HudWord>{{"MIL", 0, 9, 0}, {"NIL", 20, 30, 0}}, std::nullopt, "no-red-detected",
                    "MIL | NIL  ||RED: "},
        OutcomeCase{"nothing_unfiltered", std::vector<HudWord>{{"MIL", 0, 9, 0}}, std::vector<HudWord>{},
                    std::nullopt, "no-text", "  ||RED: MIL"},
        OutcomeCase{"both_passes_failed", std::nullopt, std::nullopt, std::nullopt, "no-text", "  ||RED: "},
        OutcomeCase{"failed_red_pass_counts_as_empty", std::nullopt,
                    std::vector<HudWord>{{"1180MIL", 0, 50, 0}, {"1234MIL", 60, 110, 0}}, 1234, "ok-fallback",
                    "1180MIL | 1234MIL  ||RED: "}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RecogniseHud, ReadsTheRedMaskAndTheCropItself)
{
    auto* engine = new ScriptedOcr;
    engine->red = kRedNumber;
    engine->raw = kWhiteList;
    OcrEngineCell cell([engine] { return std::unique_ptr<OcrEngine>(engine); });
    const HudFrame crop{{40, 60, 200, 255, 255, 255, 255, 255}, 2, 1};
    (void)recognise_hud(crop, cell);
    ASSERT_EQ(engine->seen.size(), 2u);
    EXPECT_EQ(engine->seen[0].first, OcrPass::red_text);
    EXPECT_EQ(engine->seen[0].second.pixels, red_mask(crop).pixels);
    EXPECT_EQ(engine->seen[1].first, OcrPass::unfiltered);
    EXPECT_EQ(engine->seen[1].second.pixels, crop.pixels);
}

// The red pass waits for the unfiltered one to begin: the reading completes only when the two run
// at the same time.
class OverlapOcr : public ScriptedOcr {
public:
    std::optional<std::vector<HudWord>> recognise(const HudFrame& image, OcrPass pass) override
    {
        std::unique_lock lock(overlap_mutex);
        if (pass == OcrPass::unfiltered) {
            unfiltered_started = true;
            started.notify_all();
        } else {
            overlapped = started.wait_for(lock, std::chrono::seconds(10), [this] { return unfiltered_started; });
        }
        lock.unlock();
        return ScriptedOcr::recognise(image, pass);
    }
    std::mutex overlap_mutex;
    std::condition_variable started;
    bool unfiltered_started = false;
    bool overlapped = false;
};

TEST(RecogniseHud, RunsTheTwoPassesAtTheSameTime)
{
    auto* engine = new OverlapOcr;
    engine->red = kRedNumber;
    engine->raw = kWhiteList;
    OcrEngineCell cell([engine] { return std::unique_ptr<OcrEngine>(engine); });
    const auto reading = recognise_hud(HudFrame{std::vector<std::uint8_t>(8 * 4, 0), 8, 1}, cell);
    EXPECT_TRUE(engine->overlapped);
    EXPECT_EQ(reading.value, 1180);
    EXPECT_EQ(reading.words, "950MIL | 1180 | MIL  ||RED: 1180");
}

// An engine that tells red text from red scenery by its colours.
class ColourOcr : public ScriptedOcr {
public:
    std::optional<std::vector<HudWord>> recognise_red(const HudFrame& mask, const HudFrame& crop) override
    {
        {
            std::lock_guard lock(mutex);
            crops.push_back(crop);
        }
        return ScriptedOcr::recognise_red(mask, crop);
    }
    std::vector<HudFrame> crops;
};

TEST(RecogniseHud, TheRedPassAlsoGetsTheCropTheMaskWasMadeFrom)
{
    auto* engine = new ColourOcr;
    engine->red = kRedNumber;
    OcrEngineCell cell([engine] { return std::unique_ptr<OcrEngine>(engine); });
    const HudFrame crop{{40, 60, 200, 255, 255, 255, 255, 255}, 2, 1};
    const auto reading = recognise_hud(crop, cell);
    EXPECT_EQ(reading.value, 1180);
    ASSERT_EQ(engine->crops.size(), 1u);
    EXPECT_EQ(engine->crops[0].pixels, crop.pixels);
    ASSERT_EQ(engine->seen.size(), 2u);
    EXPECT_EQ(engine->seen[0].first, OcrPass::red_text);
    EXPECT_EQ(engine->seen[0].second.pixels, red_mask(crop).pixels) << "the mask is what is read";
}

TEST(RecogniseHud, AnEngineThatCannotBeCreatedIsNeverTriedAgain)
{
    int creations = 0;
    OcrEngineCell cell([&creations]() -> std::unique_ptr<OcrEngine> {
        ++creations;
        throw std::runtime_error("no languages");
    });
    for (int i = 0; i < 3; ++i) {
        const auto reading = recognise_hud(HudFrame{{0, 0, 0, 255}, 1, 1}, cell);
        EXPECT_EQ(to_json(reading), (Json{{"value", nullptr}, {"status", "engine-init-failed"}, {"words", ""}}));
    }
    EXPECT_EQ(creations, 1);
}

TEST(RecogniseHud, ConcurrentFirstUsesShareOneEngine)
{
    std::atomic<int> creations{0};
    OcrEngineCell cell([&creations] {
        ++creations;
        auto engine = std::make_unique<ScriptedOcr>();
        engine->red = kRedNumber;
        engine->raw = kWhiteList;
        return std::unique_ptr<OcrEngine>(std::move(engine));
    });
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&cell] { EXPECT_NE(cell.get(), nullptr); });
    }
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(creations, 1);
}

TEST(RedMilReadingJson, KeepsTheFieldOrderAndWritesAnAbsentValueAsNull)
{
    EXPECT_EQ(to_json(RedMilReading{-12, "ok", "a"}).dump(), R"({"value":-12,"status":"ok","words":"a"})");
    EXPECT_EQ(to_json(status_only("no-frame")).dump(), R"({"value":null,"status":"no-frame","words":""})");
}

}  // namespace
}  // namespace varnel
