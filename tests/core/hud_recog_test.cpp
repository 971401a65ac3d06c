// SPDX-License-Identifier: MIT
#include "hud_recog/hud_recogniser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fakes/fake_ocr_engine.hpp"
#include "hud_recog/hud_text_rules.hpp"
#include "hud_recog/red_mask.hpp"

namespace varnel {
namespace {

// ---- red_mask ------------------------------------------------------------------------------

struct MaskCase {
    const char* name;
    // The order is that of a frame's bytes, blue first: the row's values go into the image as they
    // stand, so swapping two fields here would test another colour.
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
    // The left neighbour is pure red and comes out white, the right one is white and comes out
    // black. Alpha is 255 throughout, even for the row whose own alpha is 0, so the mask does not
    // copy it.
    const std::vector<std::uint8_t> expected{255, 255, 255, 255, level, level, level, 255, 0, 0, 0, 255};
    EXPECT_EQ(mask.pixels, expected);
}

// The rows close in on three limits. Red 140 fails even with no green or blue, while 141 is
// enough. At 141, green 95 (a gap of 46) passes and 96 (45) fails; blue 115 (26) passes and 116
// (25) fails. Magenta clears the green gap with 80 but misses the blue one with 20.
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
    // Empty when the word starts with no usable number, which keeps that apart from a real 0.
    std::optional<std::int32_t> value;
};

class ParseLeadingInt : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLeadingInt, ReadsTheSignedNumberAWordStartsWith)
{
    EXPECT_EQ(parse_leading_int(GetParam().text), GetParam().value);
}

// Some literals are split in two because a hex escape takes every hex digit that follows: unsplit,
// the "45" after the minus sign would become part of its last byte. Reading stops at the first
// character that is no digit, so "12.5" gives 12, but the sign must touch its digits. The range is
// not symmetric: 2147483648 is refused as a positive number and accepted after a minus, so a
// magnitude must not be squeezed into 32 bits before its sign is applied.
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

// The last three characters decide, after upper-casing: "1234MIL" counts, while "MILS" and a
// trailing blank do not, as nothing is trimmed. Length counts in the upper-cased text too: U+0149
// with "1l" becomes an apostrophe, N, 1 and L, whose end N1L passes, but with a single "i" the
// three characters start with the apostrophe and fail. The fl ligature expands to MFL, and F is no
// accepted misreading of I.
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
    // 1234 wins with its right edge at 150 against 60 and 40, although "77" comes later in the
    // list: the order of the words matters only between equal edges.
    EXPECT_EQ(pick_value({{"1180", 10, 60, 0}, {"MIL", 70, 99, 0}, {"1234", 100, 150, 0}, {"77", 5, 40, 0}}), 1234);
    // Both numbers end at 50, so the later one is taken. The "x" reaches 90 but holds no number
    // and cannot win.
    EXPECT_EQ(pick_value({{"1", 0, 50, 0}, {"2", 10, 50, 0}, {"x", 0, 90, 0}}), 2);
    EXPECT_EQ(pick_value({{"MIL", 0, 10, 0}, {"abc", 0, 20, 0}}), std::nullopt);
    EXPECT_EQ(pick_value({}), std::nullopt);
    EXPECT_EQ(pick_value({{"-5", 0, 10, 0}}), -5);
}

// ---- recognise_hud -------------------------------------------------------------------------

using testing::FakeOcrEngine;

// One read per pass, of the images as they are: the red mask inverted to grey and the crop's
// colours. What each pass then gives is scripted.
HudReadSettings one_read_each()
{
    HudReadSettings settings;
    // A prepared red pass may make no read at all, as the lone shape cases below show, and the
    // scripted words would then never be handed out.
    settings.prepare_red = false;
    settings.prepare_unfiltered = false;
    return settings;
}

bool red_pass(const FakeOcrEngine::Read& read)
{
    // The whitelist identifies the pass. The order of the calls cannot, since the two passes run
    // at the same time.
    return read.request.whitelist == kRedWhitelist;
}

// An empty optional scripts a pass that failed, an empty vector one that ran and found no words.
std::unique_ptr<FakeOcrEngine> scripted(std::optional<std::vector<OcrWord>> red,
                                        std::optional<std::vector<OcrWord>> raw)
{
    // The words are captured by copy because the engine outlives this call, and the parameters do
    // not.
    return std::make_unique<FakeOcrEngine>([red, raw](const FakeOcrEngine::Read& read) {
        return red_pass(read) ? red : raw;
    });
}

// One scripted pair of passes and the reading it must lead to. Unlike the value, the status tells
// whether a number came from the red pass ("ok") or from the labelled words of the unfiltered one
// ("ok-fallback").
struct OutcomeCase {
    const char* name;
    std::optional<std::vector<OcrWord>> red;
    std::optional<std::vector<OcrWord>> raw;
    std::optional<std::int32_t> value;
    const char* status;
    // The unfiltered words joined by bars, then the red ones after the RED mark. Both parts are
    // there even when a pass gave nothing.
    const char* words;
};

class RecogniseHudOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RecogniseHudOutcome, GivesValueStatusAndWordsText)
{
    const auto& row = GetParam();
    // The blank frame has no bearing on the result: the script alone decides what each pass
    // returns.
    OcrEngineCell cell([&row] { return std::unique_ptr<OcrEngine>(scripted(row.red, row.raw)); });
    const RedMilReading reading =
        recognise_hud(HudFrame{std::vector<std::uint8_t>(8 * 4, 0), 8, 1}, cell, one_read_each());
    EXPECT_EQ(reading.value, row.value);
    EXPECT_EQ(reading.status, row.status);
    EXPECT_EQ(reading.words, row.words);
}

const std::vector<OcrWord> kRedNumber{{"1180", 10, 5, 80, 25, 90}};
const std::vector<OcrWord> kWhiteList{{"950MIL", 0, 5, 60, 25, 90}, {"1180", 70, 5, 120, 25, 90},
                                      {"MIL", 125, 5, 160, 25, 90}};

// Without a number from the red pass, the fallback needs two labelled words in the unfiltered
// text. With 1180MIL and 1234MIL it gives 1234, the one further right, and passes over the
// unlabelled 99 beyond it. A single label, or labels without a number, end as "no-red-detected";
// no unfiltered words at all end as "no-text", even when the red pass read a label.
INSTANTIATE_TEST_SUITE_P(
    Passes, RecogniseHudOutcome,
    ::testing::Values(
        // A white number at the left does not reach the red pass.
        OutcomeCase{"red_number", kRedNumber, kWhiteList, 1180, "ok", "950MIL | 1180 | MIL  ||RED: 1180"},
        OutcomeCase{"red_label_only_two_labels",
                    std::vector<OcrWord>{{"MIL", 0, 0, 9, 9, 90}},
                    std::vector<OcrWord>{{"1180MIL", 0, 0, 50, 9, 90}, {"1234MIL", 60, 0, 110, 9, 90},
                                         {"99", 120, 0, 130, 9, 90}},
                    1234, "ok-fallback", "1180MIL | 1234MIL | 99  ||RED: MIL"},
        OutcomeCase{"one_label_is_not_enough", std::vector<OcrWord>{}, std::vector<OcrWord>{{"1234MIL", 0, 0, 50, 9, 90}},
                    std::nullopt, "no-red-detected", "1234MIL  ||RED: "},
        OutcomeCase{"labels_without_numbers", std::vector<OcrWord>{},
                    std::vector<OcrWord>{{"MIL", 0, 0, 9, 9, 90}, {"NIL", 20, 0, 30, 9, 90}}, std::nullopt,
                    "no-red-detected", "MIL | NIL  ||RED: "},
        OutcomeCase{"nothing_unfiltered", std::vector<OcrWord>{{"MIL", 0, 0, 9, 9, 90}}, std::vector<OcrWord>{},
                    std::nullopt, "no-text", "  ||RED: MIL"},
        OutcomeCase{"both_passes_failed", std::nullopt, std::nullopt, std::nullopt, "no-text", "  ||RED: "},
        OutcomeCase{"failed_red_pass_counts_as_empty", std::nullopt,
                    std::vector<OcrWord>{{"1180MIL", 0, 0, 50, 9, 90}, {"1234MIL", 60, 0, 110, 9, 90}}, 1234,
                    "ok-fallback", "1180MIL | 1234MIL  ||RED: "}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RecogniseHud, ReadsTheRedMaskAndTheCropItself)
{
    auto engine = scripted(kRedNumber, kWhiteList);
    // Taken before the factory moves the engine into the cell, which owns it from then on. The
    // pointer may be used only while the cell lives.
    FakeOcrEngine* fake = engine.get();
    OcrEngineCell cell([&engine] { return std::unique_ptr<OcrEngine>(std::move(engine)); });
    // One HUD-red pixel and one white pixel, blue byte first. The mask is 255, 0, and inverting it
    // gives the grey 0, 255 expected below.
    const HudFrame crop{{40, 60, 200, 255, 255, 255, 255, 255}, 2, 1};
    (void)recognise_hud(crop, cell, one_read_each());
    const auto reads = fake->reads();
    // Must stop the test on failure, since the next lines index both reads.
    ASSERT_EQ(reads.size(), 2u);
    // Either pass may be recorded first, so the reads are sorted out by whitelist.
    const auto& red = red_pass(reads[0]) ? reads[0] : reads[1];
    const auto& raw = red_pass(reads[0]) ? reads[1] : reads[0];
    EXPECT_EQ(red.format, OcrPixels::grey);
    EXPECT_EQ(red.pixels, (std::vector<std::uint8_t>{0, 255})) << "the mask, dark text on white";
    EXPECT_EQ(raw.format, OcrPixels::rgb);
    // Three bytes a pixel: red and blue have changed places and alpha is gone, so 40, 60, 200, 255
    // becomes 200, 60, 40.
    EXPECT_EQ(raw.pixels, (std::vector<std::uint8_t>{200, 60, 40, 255, 255, 255})) << "the crop's colours";
    EXPECT_EQ(raw.request.whitelist, kUnfilteredWhitelist);
}

TEST(RecogniseHud, RunsTheTwoPassesAtTheSameTime)
{
    // The red pass waits for the unfiltered one to begin: the reading completes only when the two
    // run at the same time.
    std::mutex mutex;
    // What the engine's script captures by reference is declared before the cell, so that it is
    // destroyed after it.
    std::condition_variable started;
    bool unfiltered_started = false;
    bool overlapped = false;
    OcrEngineCell cell([&] {
        return std::make_unique<FakeOcrEngine>([&](const FakeOcrEngine::Read& read) {
            std::unique_lock lock(mutex);
            if (!red_pass(read)) {
                unfiltered_started = true;
                started.notify_all();
                return std::optional(kWhiteList);
            }
            // Waiting releases the mutex, without which the other pass could not set the flag. The
            // predicate covers a notification sent before the wait began. The time limit turns a
            // red pass that blocks the other into a failed expectation instead of a hang.
            overlapped = started.wait_for(lock, std::chrono::seconds(10), [&] { return unfiltered_started; });
            return std::optional(kRedNumber);
        });
    });
    const auto reading = recognise_hud(HudFrame{std::vector<std::uint8_t>(8 * 4, 0), 8, 1}, cell, one_read_each());
    EXPECT_TRUE(overlapped);
    EXPECT_EQ(reading.value, 1180);
    EXPECT_EQ(reading.words, "950MIL | 1180 | MIL  ||RED: 1180");
}

// A lone red shape is text only with the dark outline the HUD draws around its glyphs: the red
// pass sees the crop's colours, not only the mask.
struct LoneShapeCase {
    const char* name;
    std::uint8_t surround_red;  // the red level of the pixels around the shape (none pass the mask)
    // How often the engine is asked to read the red pass: 0 means the shape was dismissed before
    // any reading.
    std::size_t red_reads;
};

class RecogniseHudLoneShape : public ::testing::TestWithParam<LoneShapeCase> {};

TEST_P(RecogniseHudLoneShape, IsReadOnlyWithAnOutline)
{
    const auto& row = GetParam();
    const std::uint32_t width = 40;
    const std::uint32_t height = 40;
    HudFrame crop{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), width, height};
    for (std::size_t i = 0; i < crop.pixels.size(); i += 4) {
        // Green and blue stay 0, so only this level tells the two surroundings apart.
        crop.pixels[i + 2] = row.surround_red;
        crop.pixels[i + 3] = 255;
    }
    // A bar like a "1", 4 by 16 pixels.
    for (std::uint32_t y = 12; y < 28; ++y) {
        for (std::uint32_t x = 18; x < 22; ++x) {
            std::uint8_t* p = &crop.pixels[(std::size_t{y} * width + x) * 4];
            // The colour of the "hud_red" mask case, so the whole bar is ink in both cases.
            p[0] = 40;
            p[1] = 60;
            p[2] = 200;
        }
    }
    // A sure "1": read once, neither put to the vote nor retried.
    auto engine = scripted(testing::line_of({"1"}, 95), std::vector<OcrWord>{});
    FakeOcrEngine* fake = engine.get();
    OcrEngineCell cell([&engine] { return std::unique_ptr<OcrEngine>(std::move(engine)); });
    (void)recognise_hud(crop, cell);
    const auto reads = fake->reads();
    // Only red reads are counted; how often the unfiltered pass reads is left open.
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(), red_pass), static_cast<std::ptrdiff_t>(row.red_reads));
}

// A red of 130 is below the 141 the mask asks for, so both rows give the same mask, a bare bar.
// Any difference in the outcome must come from the crop's colours.
INSTANTIATE_TEST_SUITE_P(Surroundings, RecogniseHudLoneShape,
                         ::testing::Values(LoneShapeCase{"dark_outline", 0, 1},
                                           LoneShapeCase{"red_scenery_around", 130, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RecogniseHud, AnEngineThatCannotBeCreatedIsNeverTriedAgain)
{
    int creations = 0;
    // The return type is spelled out because the body only throws, and would otherwise be deduced
    // as void.
    OcrEngineCell cell([&creations]() -> std::unique_ptr<OcrEngine> {
        ++creations;
        throw std::runtime_error("no languages");
    });
    for (int i = 0; i < 3; ++i) {
        const auto reading = recognise_hud(HudFrame{{0, 0, 0, 255}, 1, 1}, cell);
        // The exception never reaches the caller: each of the three readings reports it as a
        // status, the later ones from the remembered failure.
        EXPECT_EQ(to_json(reading), (Json{{"value", nullptr}, {"status", "engine-init-failed"}, {"words", ""}}));
    }
    EXPECT_EQ(creations, 1);
}

TEST(RecogniseHud, ConcurrentFirstUsesShareOneEngine)
{
    // Atomic so that the count itself stays valid if several threads ever ran the factory at once.
    std::atomic<int> creations{0};
    OcrEngineCell cell([&creations] {
        ++creations;
        return std::unique_ptr<OcrEngine>(scripted(kRedNumber, kWhiteList));
    });
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        // A thread that comes while another is creating the engine must still get it, not null.
        readers.emplace_back([&cell] { EXPECT_NE(cell.get(), nullptr); });
    }
    // Joined before the count is read and before the cell, which the threads hold by reference,
    // goes out of scope.
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(creations, 1);
}

TEST(RedMilReadingJson, KeepsTheFieldOrderAndWritesAnAbsentValueAsNull)
{
    // Compared as dumped text, because the order of the fields is part of what is checked.
    EXPECT_EQ(to_json(RedMilReading{-12, "ok", "a"}).dump(), R"({"value":-12,"status":"ok","words":"a"})");
    EXPECT_EQ(to_json(status_only("no-frame")).dump(), R"({"value":null,"status":"no-frame","words":""})");
}

}  // namespace
}  // namespace varnel
