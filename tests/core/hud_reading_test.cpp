// SPDX-License-Identifier: MIT
// How the passes put the HUD to the OCR engine: which readings are taken and which is believed,
// and where the words they give lie in the caller's image.
#include "hud_recog/hud_reading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_ocr_engine.hpp"
#include "hud_recog/red_mask.hpp"

namespace varnel {
namespace {

using testing::FakeOcrEngine;
using testing::line_of;

constexpr std::uint32_t kWidth = 120;
constexpr std::uint32_t kHeight = 40;
// Four ring-shaped glyphs, 10 by 16 pixels, 3 apart: the line spans x 60 to 109, y 12 to 28, in
// the crop's right part where the HUD draws its number. The first has a thicker top, its counter
// low as a "6"'s, the third a thicker foot, its counter high as a "9"'s: three shapes, the second
// and fourth alike (as "6090" draws them).
constexpr int kLineLeft = 60;
constexpr int kLineRight = 109;
constexpr int kLineTop = 12;

struct Colour {
    std::uint8_t b, g, r;
};

// A crop with four glyph rings of `ink` on black.
HudFrame crop_with_line(Colour ink)
{
    HudFrame crop{std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 0), kWidth, kHeight};
    for (std::size_t i = 3; i < crop.pixels.size(); i += 4) {
        crop.pixels[i] = 255;
    }
    for (int glyph = 0; glyph < 4; ++glyph) {
        const int left = kLineLeft + glyph * 13;
        for (int y = kLineTop; y < kLineTop + 16; ++y) {
            for (int x = left; x < left + 10; ++x) {
                const int top_bar = glyph == 0 ? 6 : 2;
                const int foot_bar = glyph == 2 ? 6 : 2;
                const bool ring =
                    x < left + 2 || x >= left + 8 || y < kLineTop + top_bar || y >= kLineTop + 16 - foot_bar;
                if (ring) {
                    std::uint8_t* p = &crop.pixels[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
                    p[0] = ink.b;
                    p[1] = ink.g;
                    p[2] = ink.r;
                }
            }
        }
    }
    return crop;
}

// The same four rings drawn in 2-by-2 dots one pixel apart, as a dot-matrix font draws them: no
// dot is large enough to be a glyph until the mask's gaps are closed.
HudFrame crop_with_dots(Colour ink)
{
    HudFrame crop = crop_with_line(ink);
    for (int glyph = 0; glyph < 4; ++glyph) {
        const int left = kLineLeft + glyph * 13;
        for (int y = kLineTop; y < kLineTop + 16; ++y) {
            for (int x = left; x < left + 10; ++x) {
                if ((x - left) % 3 == 2 || (y - kLineTop) % 3 == 2) {
                    std::uint8_t* p = &crop.pixels[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
                    p[0] = p[1] = p[2] = 0;
                }
            }
        }
    }
    return crop;
}

const Colour kHudRed{40, 60, 200};
const Colour kWhite{235, 235, 235};

// The glyph height a prepared line was drawn at: its image is that plus the border above and below.
int glyph_height(const FakeOcrEngine::Read& read)
{
    return read.height - 2 * HudReadSettings{}.border;
}

std::string texts(const std::optional<std::vector<HudWord>>& words)
{
    if (!words) {
        return "(failed)";
    }
    std::string out;
    for (const auto& word : *words) {
        out += (out.empty() ? "" : " ") + word.text;
    }
    return out;
}

// ---- the red pass ----------------------------------------------------------------------------

struct RedCase {
    const char* name;
    std::vector<std::vector<OcrWord>> answers;  // for the reads in order; none past the last
    bool shaded_retry;
    const char* words;
    std::vector<int> glyph_heights;  // of the reads asked for, in order
};

class RedPass : public ::testing::TestWithParam<RedCase> {};

TEST_P(RedPass, KeepsTheValueTheReadingsAgreeOn)
{
    const auto& row = GetParam();
    std::size_t next = 0;
    FakeOcrEngine engine([&](const FakeOcrEngine::Read& read) {
        auto words = next < row.answers.size() ? row.answers[next++] : std::vector<OcrWord>{};
        if (words.size() == 1) {
            // The word spans the drawn line, as the engine's box of a whole line does.
            const int border = HudReadSettings{}.border;
            words.front().left = border;
            words.front().right = read.width - border;
        }
        return words;
    });
    HudReadSettings settings;
    settings.red_shaded_retry = row.shaded_retry;
    const HudFrame crop = crop_with_line(kHudRed);
    const auto words = read_red_text(engine, red_mask(crop), &crop, settings);
    EXPECT_EQ(texts(words), row.words);
    std::vector<int> heights;
    for (const auto& read : engine.reads()) {
        EXPECT_EQ(read.request.whitelist, kRedWhitelist);
        EXPECT_EQ(read.request.layout, OcrLayout::single_line);
        heights.push_back(glyph_height(read));
    }
    EXPECT_EQ(heights, row.glyph_heights);
}

const auto kSure6090 = line_of({"6090"}, 95);
const auto k6090 = line_of({"6090"}, 50);
const auto k6040 = line_of({"6040"}, 50);
const auto k9060 = line_of({"9060"}, 50);
const auto k6060 = line_of({"6060"}, 95);

INSTANTIATE_TEST_SUITE_P(
    Readings, RedPass,
    ::testing::Values(
        RedCase{"a_sure_reading_is_not_put_to_the_vote", {kSure6090}, true, "6090", {26}},
        RedCase{"an_unsure_one_is_confirmed_at_another_height", {k6090, k6090}, true, "6090", {26, 22}},
        RedCase{"a_height_that_reads_nothing_abstains", {k6090, {}}, true, "6090", {26, 22}},
        RedCase{"the_third_height_sides_with_the_first", {k6090, k6040, k6090}, true, "6090", {26, 22, 34}},
        RedCase{"the_third_height_sides_with_the_second", {k6090, k6040, k6040}, true, "6040", {26, 22, 34}},
        RedCase{"no_two_agree_no_value", {k6090, k6040, k9060}, false, "", {26, 22, 34}},
        // Only when the mask's readings give no value is the line drawn from the crop's shades.
        RedCase{"no_two_agree_the_shaded_line_decides", {k6090, k6040, k9060, k6040, k6040, k6040}, true, "6040",
                {26, 22, 34, 26, 22, 34}},
        RedCase{"the_shaded_readings_must_agree_too", {k6090, k6040, k9060, k6040, k9060}, true, "",
                {26, 22, 34, 26, 22}},
        // Its value is held to the glyphs' places and shapes as a sure one is: "6060" reads one
        // digit from two shapes.
        RedCase{"the_shaded_value_must_fit_the_glyphs", {k6090, k6040, k9060, k6060, k6060, k6060}, true, "",
                {26, 22, 34, 26}},
        RedCase{"the_shaded_line_must_agree_at_a_third_height", {k6090, k6040, k9060, k6040, k6040, k9060}, true, "",
                {26, 22, 34, 26, 22, 34}},
        // Four glyphs of a digit's size are no three-digit value, however sure the engine is.
        RedCase{"the_shaded_value_a_digit_short", {k6090, k6040, k9060, line_of({"609"}, 95)}, true, "",
                {26, 22, 34, 26}},
        // A digit joined to the label can vanish into it: the line is read again without it.
        RedCase{"only_the_label_read_again_without_it", {line_of({"MIL"}, 95), line_of({"6"}, 95)}, true, "6",
                {26, 26}}),
    [](const auto& row) { return std::string(row.param.name); });

struct DotCase {
    const char* name;
    std::vector<std::vector<OcrWord>> answers;  // for the reads in order
    const char* words;
    std::vector<int> glyph_heights;  // of the reads, in order
};

class DotMatrixLine : public ::testing::TestWithParam<DotCase> {};

// The mask's own line holds no glyph: asked to, the reader reads the line with its gaps closed,
// and its value counts once two more glyph heights give it too.
TEST_P(DotMatrixLine, IsReadWithItsGapsClosed)
{
    const auto& row = GetParam();
    std::size_t next = 0;
    FakeOcrEngine engine([&](const FakeOcrEngine::Read& read) {
        auto words = next < row.answers.size() ? row.answers[next++] : std::vector<OcrWord>{};
        const int border = HudReadSettings{}.border;
        for (auto& word : words) {
            word.left = border;
            word.right = read.width - border;
        }
        return words;
    });
    const HudFrame crop = crop_with_dots(kHudRed);
    HudReadSettings settings;
    settings.red_closed_rescue = true;
    EXPECT_EQ(texts(read_red_text(engine, red_mask(crop), &crop, settings)), row.words);
    std::vector<int> heights;
    for (const auto& read : engine.reads()) {
        heights.push_back(glyph_height(read));
    }
    EXPECT_EQ(heights, row.glyph_heights);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, DotMatrixLine,
    ::testing::Values(DotCase{"confirmed_at_two_more_heights",
                              {line_of({"6090"}, 95), line_of({"6090"}, 95), line_of({"6090"}, 95)},
                              "6090",
                              {26, 22, 34}},
                      DotCase{"another_value_at_the_second_height",
                              {line_of({"6090"}, 95), line_of({"6080"}, 95)},
                              "",
                              {26, 22}},
                      DotCase{"another_value_at_the_third_height",
                              {line_of({"6090"}, 95), line_of({"6090"}, 95), line_of({"6099"}, 95)},
                              "",
                              {26, 22, 34}},
                      // However sure the engine is, the closed line's value is held to its glyphs'
                      // counters as an unsure reading's is: the rings are no ones.
                      DotCase{"a_value_the_glyphs_do_not_bear_out", {line_of({"1111"}, 95)}, "", {26}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DotMatrixLine, IsNotReadClosedUnlessAsked)
{
    FakeOcrEngine engine([](const FakeOcrEngine::Read&) { return line_of({"6090"}, 95); });
    const HudFrame crop = crop_with_dots(kHudRed);
    EXPECT_EQ(texts(read_red_text(engine, red_mask(crop), &crop, HudReadSettings{})), "");
    EXPECT_TRUE(engine.reads().empty());
}

TEST(RedPass, WithoutAGlyphLikeShapeNothingIsRead)
{
    FakeOcrEngine engine;
    const HudFrame crop = crop_with_line(kWhite);
    const auto words = read_red_text(engine, red_mask(crop), &crop, HudReadSettings{});
    EXPECT_EQ(texts(words), "");
    EXPECT_TRUE(engine.reads().empty());
}

// ---- the line's shapes bear the value out --------------------------------------------------------

// A word as the engine reads it, spanning a share of the drawn line (0: its left end, 1: its right).
struct SpanWord {
    const char* text;
    double from;
    double to;
};

struct ShapeCheckCase {
    const char* name;
    std::vector<SpanWord> words;  // the answer to every read
    bool refused;
    float confidence = 50;  // unsure: the count and shapes of the glyphs are checked too
};

class RedPassShapes : public ::testing::TestWithParam<ShapeCheckCase> {};

TEST_P(RedPassShapes, RefuseAValueTheGlyphsDoNotBearOut)
{
    const auto& row = GetParam();
    FakeOcrEngine engine([&row](const FakeOcrEngine::Read& read) {
        const int border = HudReadSettings{}.border;
        const double drawn = read.width - 2 * border;
        std::vector<OcrWord> words;
        for (const auto& word : row.words) {
            words.push_back(OcrWord{word.text, border + static_cast<int>(word.from * drawn),
                                    border, border + static_cast<int>(word.to * drawn), read.height - border,
                                    row.confidence});
        }
        return words;
    });
    const HudFrame crop = crop_with_line(kHudRed);
    const auto reading = read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{});
    EXPECT_EQ(reading.refused, row.refused);
    // The words stay for the record; read_red_text, for callers without a refusal, drops them.
    EXPECT_EQ(texts(read_red_text(engine, red_mask(crop), &crop, HudReadSettings{})),
              row.refused ? "" : texts(reading.words));
}

// The line holds four ring-shaped glyphs of one height: each one closed counter, as "0", "6" and
// "9" have.
INSTANTIATE_TEST_SUITE_P(
    Readings, RedPassShapes,
    ::testing::Values(ShapeCheckCase{"one_digit_per_glyph", {{"6090", 0, 1}}, false},
                      ShapeCheckCase{"a_digit_fewer_than_glyphs", {{"609", 0, 1}}, true},
                      ShapeCheckCase{"a_digit_more_than_glyphs", {{"60900", 0, 1}}, true},
                      ShapeCheckCase{"a_glyph_no_word_covers", {{"609", 0.28, 1}}, true},
                      ShapeCheckCase{"two_numbers_on_the_red_line", {{"6", 0, 0.2}, {"090", 0.3, 1}}, true},
                      ShapeCheckCase{"a_digit_of_another_shape", {{"6080", 0, 1}}, true},
                      ShapeCheckCase{"no_value_nothing_to_refuse", {{"MIL", 0, 1}}, false},
                      // A reading sure throughout is held only to where its glyphs are: blur may
                      // join them, or part one into pieces, but none of a digit's size.
                      ShapeCheckCase{"a_sure_reading_from_joined_glyphs", {{"60900", 0, 1}}, false, 95},
                      ShapeCheckCase{"a_sure_reading_a_digit_short", {{"609", 0, 1}}, true, 95},
                      ShapeCheckCase{"a_sure_reading_with_an_unread_glyph", {{"609", 0.28, 1}}, true, 95},
                      // Its last glyphs may go unread only when the label was left out of the
                      // reading, which a reading that gave digits at once never was.
                      ShapeCheckCase{"a_sure_reading_with_its_last_glyphs_unread", {{"60", 0, 0.45}}, true, 95},
                      // Letters after the number are its label's, misread or not, and nothing
                      // else: a letter before the label is a digit read as a letter.
                      ShapeCheckCase{"the_label_joined_to_the_number", {{"6090MILL", 0, 1}}, false, 95},
                      ShapeCheckCase{"a_letter_before_the_label", {{"6090LMIL", 0, 1}}, true, 95},
                      // The label joined without its "M": the M went unread when a glyph is left
                      // for it, else it was read as a digit.
                      ShapeCheckCase{"the_label_joined_without_its_m", {{"6IL", 0, 1}}, false, 95},
                      ShapeCheckCase{"the_labels_m_read_as_a_digit", {{"609IL", 0, 1}}, true, 95},
                      ShapeCheckCase{"the_label_apart", {{"609", 0, 0.72}, {"MIL", 0.75, 1}}, false, 95},
                      ShapeCheckCase{"a_letter_before_the_label_apart", {{"609", 0, 0.72}, {"IMIL", 0.75, 1}}, true,
                                     95},
                      // One digit, one shape, however sure the engine is: the first and third
                      // glyphs differ, the second and fourth are alike.
                      ShapeCheckCase{"one_digit_read_from_two_shapes", {{"6060", 0, 1}}, true, 95},
                      ShapeCheckCase{"two_digits_read_from_one_shape", {{"6096", 0, 1}}, true, 95}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RedPassShapes, RefuseAValueWithInkOfItsColourLeftOutBeforeIt)
{
    // A solid piece of the text's red, too solid for a glyph, just before the number: a digit the
    // line lost (a "1" joined to its serif, cells of a pixel font).
    FakeOcrEngine engine([](const FakeOcrEngine::Read& read) {
        const int border = HudReadSettings{}.border;
        return std::vector<OcrWord>{OcrWord{"6090", border, border, read.width - border, read.height - border, 95}};
    });
    HudFrame crop = crop_with_line(kHudRed);
    EXPECT_FALSE(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused);
    for (int y = kLineTop + 4; y < kLineTop + 12; ++y) {
        for (int x = kLineLeft - 9; x < kLineLeft - 3; ++x) {
            std::uint8_t* p = &crop.pixels[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
            p[0] = kHudRed.b;
            p[1] = kHudRed.g;
            p[2] = kHudRed.r;
        }
    }
    EXPECT_TRUE(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused);
}

// Sets one pixel of a crop.
void paint(HudFrame& crop, int x, int y, Colour ink)
{
    std::uint8_t* p = &crop.pixels[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
    p[0] = ink.b;
    p[1] = ink.g;
    p[2] = ink.r;
}


// The engine reads the whole line as `text`, sure of it.
FakeOcrEngine engine_reading(std::string text)
{
    return FakeOcrEngine([text](const FakeOcrEngine::Read& read) {
        const int border = HudReadSettings{}.border;
        return std::vector<OcrWord>{OcrWord{text, border, border, read.width - border, read.height - border, 95}};
    });
}

// A symbol as high and wide as the digits and `lift` pixels above their baseline, ending 3
// pixels before the first digit: a ring with a cross inside (four counters), or a solid diamond.
void paint_symbol(HudFrame& crop, bool crossed_ring, int lift)
{
    const int left = kLineLeft - 13;
    const int top = kLineTop - lift;
    for (int y = top; y < top + 16; ++y) {
        const int half = std::min(y - top, top + 15 - y) * 5 / 7;  // the diamond's half-width
        for (int x = left; x < left + 10; ++x) {
            const bool ring = x < left + 2 || x >= left + 8 || y < top + 2 || y >= top + 14;
            const bool cross = x == left + 4 || x == left + 5 || y == top + 7 || y == top + 8;
            const bool diamond = x >= left + 4 - half && x <= left + 5 + half;
            if (crossed_ring ? ring || cross : diamond) {
                paint(crop, x, y, kHudRed);
            }
        }
    }
}

TEST(RedPassShapes, RefuseAValueBesideASymbolAsTallAsItsDigits)
{
    // A dot-matrix digit has counters between its dots and passes for a symbol; the HUD's icons
    // are smaller than its digits: a symbol as tall counts as a digit on their baseline. One with
    // counters between cells also a little off it (the cells' top row lost to scenery); a solid
    // icon never has those.
    struct Case {
        bool crossed_ring;
        int lift;
        bool refused;
    };
    FakeOcrEngine engine = engine_reading("6090");
    for (const auto& [crossed_ring, lift, refused] :
         {Case{true, 0, true}, Case{true, 2, true}, Case{true, 4, false}, Case{false, 0, true}, Case{false, 2, false}}) {
        HudFrame crop = crop_with_line(kHudRed);
        paint_symbol(crop, crossed_ring, lift);
        EXPECT_EQ(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused, refused)
            << (crossed_ring ? "crossed ring" : "diamond") << " lifted " << lift;
    }
}

TEST(RedPassShapes, RefuseAValueAfterGlyphsRunTogetherOnItsBand)
{
    // Three glyphs run into one shape, too wide to be one glyph (emboldened dots do this), 3 pixels
    // before the first digit: the engine reads the digits after it surely, and they are only the
    // number's end. The same shape lifted off the digits' band is scenery.
    FakeOcrEngine engine = engine_reading("6090");
    for (const auto& [lift, refused] : {std::pair{0, true}, std::pair{3, false}}) {
        HudFrame crop = crop_with_line(kHudRed);
        const int left = kLineLeft - 37;
        const int top = kLineTop - lift;
        for (int y = top; y < top + 16; ++y) {
            for (int x = left; x < left + 34; ++x) {
                const bool rings = (x - left) % 11 < 2 || x >= left + 32 || y < top + 2 || y >= top + 14;
                if (rings) {
                    paint(crop, x, y, kHudRed);
                }
            }
        }
        EXPECT_EQ(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused, refused) << "lifted " << lift;
    }
}

TEST(RedPassShapes, TheLabelReadAsMLHasItsNarrowIUnread)
{
    // "6ML" over four glyphs: the label's I went unread when the glyph between the M and the L
    // is narrow; a glyph as wide as a digit there is a digit the reading lost.
    FakeOcrEngine engine = engine_reading("6ML");
    HudFrame crop = crop_with_line(kHudRed);
    EXPECT_TRUE(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused);
    const int third = kLineLeft + 2 * 13;
    for (int y = kLineTop; y < kLineTop + 16; ++y) {
        for (int x = third; x < third + 10; ++x) {
            paint(crop, x, y, x >= third + 4 && x < third + 7 ? kHudRed : Colour{0, 0, 0});
        }
    }
    EXPECT_FALSE(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused);
}

struct CountersCase {
    const char* name;
    bool bar_down;  // the bar across the last ring runs down (two counters side by side) or across
    const char* text;
    bool refused;
};

class RedPassCounters : public ::testing::TestWithParam<CountersCase> {};

// Where a glyph's two counters stand tells an eight from a slashed zero, however sure the engine
// is: an eight's stand one above the other.
TEST_P(RedPassCounters, TellAnEightFromASlashedZero)
{
    const auto& row = GetParam();
    HudFrame crop = crop_with_line(kHudRed);
    // The second ring a "9" with a deeper foot than the third's.
    for (int y = kLineTop + 8; y < kLineTop + 14; ++y) {
        for (int x = kLineLeft + 13 + 2; x < kLineLeft + 13 + 8; ++x) {
            paint(crop, x, y, kHudRed);
        }
    }
    const int left = kLineLeft + 3 * 13;
    for (int y = kLineTop + 2; y < kLineTop + 14; ++y) {
        for (int x = left + 2; x < left + 8; ++x) {
            if (row.bar_down ? (x == left + 4 || x == left + 5) : (y == kLineTop + 7 || y == kLineTop + 8)) {
                paint(crop, x, y, kHudRed);
            }
        }
    }
    FakeOcrEngine engine = engine_reading(row.text);
    EXPECT_EQ(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused, row.refused);
}

INSTANTIATE_TEST_SUITE_P(Readings, RedPassCounters,
                         ::testing::Values(CountersCase{"side_by_side_read_as_eight", true, "6948", true},
                                           CountersCase{"side_by_side_read_as_zero", true, "6940", false},
                                           CountersCase{"one_above_the_other_read_as_eight", false, "6948", false},
                                           CountersCase{"one_above_the_other_read_as_zero", false, "6940", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Digits of a 5-by-7 pixel font. Its cells meet only at their corners along the diagonals.
const std::map<char, std::vector<const char*>> kPixelDigits{
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'0', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    // Not a digit: what is left of a "9" whose bowl the mask lost, a stem and a bar.
    {'x', {"....#", "....#", "....#", "#####", "....#", "....#", "....#"}},
};

// A crop with `digits` in the pixel font, 2-pixel cells, the HUD's red on black; where two cells
// meet at a corner, the two pixels beside it are ink too, so each glyph is one shape.
HudFrame crop_with_pixel_digits(std::string_view digits)
{
    constexpr int kCell = 2;
    HudFrame crop = crop_with_line(Colour{0, 0, 0});
    auto cell_at = [](char digit, int column, int row) {
        const auto& rows = kPixelDigits.at(digit);
        return column >= 0 && column < 5 && row >= 0 && row < static_cast<int>(rows.size()) &&
               rows[static_cast<std::size_t>(row)][column] == '#';
    };
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int left = 40 + static_cast<int>(i) * 6 * kCell;
        const int rows = static_cast<int>(kPixelDigits.at(digits[i]).size());
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (!cell_at(digits[i], column, row)) {
                    continue;
                }
                for (int y = 0; y < kCell; ++y) {
                    for (int x = 0; x < kCell; ++x) {
                        paint(crop, left + column * kCell + x, 8 + row * kCell + y, kHudRed);
                    }
                }
                for (const int side : {-1, 1}) {
                    if (cell_at(digits[i], column + side, row + 1) && !cell_at(digits[i], column + side, row) &&
                        !cell_at(digits[i], column, row + 1)) {
                        // The pixels on either side of the corner the two cells share.
                        const int x = left + (side > 0 ? column + 1 : column) * kCell;
                        const int y = 8 + (row + 1) * kCell;
                        paint(crop, side > 0 ? x : x - 1, y - 1, kHudRed);
                        paint(crop, side > 0 ? x - 1 : x, y, kHudRed);
                    }
                }
            }
        }
    }
    return crop;
}

struct PixelDigitsCase {
    const char* name;
    const char* drawn;
    const char* read;  // surely
    bool refused;
};

class PixelDigits : public ::testing::TestWithParam<PixelDigitsCase> {};

// A pixel font's digits, read surely, are still held to their shapes: a "2" stands on a bar where
// a "3" curves away, a "4"'s bar reaches its left edge, a bowl stands where the digit has it.
TEST_P(PixelDigits, AreHeldToTheirShapes)
{
    const auto& row = GetParam();
    const HudFrame crop = crop_with_pixel_digits(row.drawn);
    FakeOcrEngine engine = engine_reading(row.read);
    const auto reading = read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{});
    EXPECT_EQ(reading.refused, row.refused);
    EXPECT_EQ(texts(reading.words), row.read);
}

INSTANTIATE_TEST_SUITE_P(Readings, PixelDigits,
                         ::testing::Values(PixelDigitsCase{"a_two_read_as_two", "1121", "1121", false},
                                           PixelDigitsCase{"a_three_read_as_two", "1131", "1121", true},
                                           PixelDigitsCase{"a_three_read_as_three", "1131", "1131", false},
                                           // A "4"'s bar reaches its left edge, which a "1"'s
                                           // foot and flag alone do.
                                           PixelDigitsCase{"a_one_read_as_four", "3213", "3243", true},
                                           PixelDigitsCase{"a_four_read_as_four", "3243", "3243", false},
                                           // A "4" rises on its left above its bar.
                                           PixelDigitsCase{"a_stem_and_bar_read_as_four", "11x1", "1141", true},
                                           // A "6"'s bowl is low, a "9"'s high; a "0"'s runs
                                           // from near its top to near its foot.
                                           PixelDigitsCase{"a_zero_read_as_six", "1101", "1161", true},
                                           PixelDigitsCase{"a_zero_read_as_nine", "1101", "1191", true},
                                           PixelDigitsCase{"a_six_read_as_six", "1161", "1161", false},
                                           PixelDigitsCase{"a_nine_read_as_nine", "1191", "1191", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- red scenery all around ----------------------------------------------------------------------

// The rings on scenery of another red, which the colour rule lets through too: the mask is red
// from edge to edge and holds no glyph.
HudFrame crop_on_red_scenery()
{
    HudFrame crop = crop_with_line(kHudRed);
    const Colour scenery{90, 120, 230};
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x < static_cast<int>(kWidth); ++x) {
            const std::uint8_t* p = &crop.pixels[(static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4];
            if (p[2] != kHudRed.r) {
                paint(crop, x, y, scenery);
            }
        }
    }
    return crop;
}

TEST(RedScenery, TheMaskNarrowedToTheTextsColourIsRead)
{
    const HudFrame crop = crop_on_red_scenery();
    FakeOcrEngine engine = engine_reading("6090");
    const auto reading = read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{});
    EXPECT_FALSE(reading.refused);
    EXPECT_EQ(texts(reading.words), "6090");
    // Read at a second glyph height before it is believed.
    ASSERT_GE(engine.reads().size(), 2u);
    EXPECT_EQ(glyph_height(engine.reads()[0]), HudReadSettings{}.red_glyph_height);
    EXPECT_EQ(glyph_height(engine.reads().back()), HudReadSettings{}.red_vote_low);

    HudReadSettings without;
    without.red_fill_colours = 0;
    EXPECT_EQ(texts(read_red_pass(engine, red_mask(crop), &crop, without).words), "");
}

TEST(RedScenery, SceneryOfTheTextsColourJustAfterTheLineRefusesTheValue)
{
    // A last digit joined to scenery of its own colour would leave the value a digit short.
    HudFrame crop = crop_on_red_scenery();
    for (int y = 4; y < static_cast<int>(kHeight) - 4; ++y) {
        for (int x = kLineRight + 3; x < static_cast<int>(kWidth); ++x) {
            paint(crop, x, y, kHudRed);
        }
    }
    FakeOcrEngine engine = engine_reading("6090");
    EXPECT_TRUE(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused);
    // After the label, no digit follows: the ink there is scenery.
    FakeOcrEngine labelled = engine_reading("6090MIL");
    const auto reading = read_red_pass(labelled, red_mask(crop), &crop, HudReadSettings{});
    EXPECT_FALSE(reading.refused);
    EXPECT_EQ(texts(reading.words), "6090MIL");
}

TEST(RedScenery, AMinusSignOnlyAnotherShadeShowsRefusesThePositiveValue)
{
    // The sign's thin stroke blends into a lighter red than the digits' fill: the mask narrowed
    // to the fill lacks it, one narrowed to a shade between the two (a patch of it lower right)
    // holds it.
    HudFrame crop = crop_on_red_scenery();
    const Colour sign{62, 38, 178};     // 22 apart from the fill in L*a*b*
    const Colour between{51, 49, 189};  // 11 apart from either
    for (int x = kLineLeft - 9; x < kLineLeft - 3; ++x) {
        for (int y = kLineTop + 7; y < kLineTop + 9; ++y) {
            paint(crop, x, y, sign);
        }
    }
    for (int x = 100; x < 116; ++x) {
        for (int y = 34; y < 38; ++y) {
            paint(crop, x, y, between);
        }
    }
    HudReadSettings settings;
    settings.red_fill_difference = 14;
    FakeOcrEngine engine = engine_reading("6090");
    EXPECT_TRUE(read_red_pass(engine, red_mask(crop), &crop, settings).refused);
    FakeOcrEngine negative = engine_reading("-6090");
    EXPECT_FALSE(read_red_pass(negative, red_mask(crop), &crop, settings).refused);
}

TEST(RedScenery, TheMaskAndTheNarrowedMaskMustAgree)
{
    // Scenery of another red joined to the first ring takes it out of the mask's line ("090");
    // narrowed to the text's red, the line has all four ("6090").
    HudFrame crop = crop_with_line(kHudRed);
    const Colour scenery{90, 120, 230};
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x < kLineLeft; ++x) {
            paint(crop, x, y, scenery);
        }
    }
    FakeOcrEngine engine([](const FakeOcrEngine::Read& read) {
        const int border = HudReadSettings{}.border;
        const double drawn_width = read.width - 2 * border;
        const double drawn_height = read.height - 2 * border;
        const std::string text = drawn_width > 2.6 * drawn_height ? "6090" : "090";
        return std::vector<OcrWord>{OcrWord{text, border, border, read.width - border, read.height - border, 95}};
    });
    HudReadSettings mask_only;
    mask_only.red_fill_colours = 0;
    EXPECT_EQ(texts(read_red_pass(engine, red_mask(crop), &crop, mask_only).words), "090");
    EXPECT_TRUE(read_red_pass(engine, red_mask(crop), &crop, HudReadSettings{}).refused);
}

// ---- word boxes --------------------------------------------------------------------------------

// A word spanning the prepared image inside its border.
std::vector<OcrWord> word_inside_border(const FakeOcrEngine::Read& read)
{
    const int border = HudReadSettings{}.border;
    return {OcrWord{"6090", border, border, read.width - border, read.height - border, 95}};
}

TEST(WordBoxes, MapBackToTheMaskPixels)
{
    FakeOcrEngine engine(word_inside_border);
    const HudFrame crop = crop_with_line(kHudRed);
    const auto words = read_red_text(engine, red_mask(crop), &crop, HudReadSettings{});
    ASSERT_TRUE(words && words->size() == 1) << texts(words);
    EXPECT_NEAR(words->front().left, kLineLeft, 0.01);
    EXPECT_NEAR(words->front().right, kLineRight, 0.01);
    EXPECT_NEAR(words->front().top, kLineTop, 0.01);
}

TEST(WordBoxes, MapBackToTheCropPixels)
{
    FakeOcrEngine engine(word_inside_border);
    const HudFrame crop = crop_with_line(kHudRed);
    const auto words = read_unfiltered(engine, crop, HudReadSettings{});
    ASSERT_TRUE(words && words->size() == 1) << texts(words);
    EXPECT_NEAR(words->front().left, 0, 0.01);
    EXPECT_NEAR(words->front().right, kWidth, 0.01);
    EXPECT_NEAR(words->front().top, 0, 0.01);
}

// ---- the unfiltered pass -----------------------------------------------------------------------

// Which reading of the unfiltered pass a read is.
enum class Kind { whole, light, light_high, plain };

Kind kind_of(const FakeOcrEngine::Read& read)
{
    if (read.request.layout == OcrLayout::sparse_text) {
        return read.request.inverted_retry == InvertedRetry::off ? Kind::whole : Kind::plain;
    }
    return glyph_height(read) == HudReadSettings{}.red_vote_high ? Kind::light_high : Kind::light;
}

struct UnfilteredCase {
    const char* name;
    std::vector<OcrWord> whole;  // the whole crop, inverted
    std::vector<OcrWord> light;  // its light text line
    std::vector<OcrWord> light_high;  // that line at another height
    std::vector<OcrWord> plain;  // the crop as it is
    const char* words;
};

class UnfilteredPass : public ::testing::TestWithParam<UnfilteredCase> {};

TEST_P(UnfilteredPass, ChecksAListAgainstTheLightLine)
{
    const auto& row = GetParam();
    FakeOcrEngine engine([&row](const FakeOcrEngine::Read& read) {
        switch (kind_of(read)) {
        case Kind::whole: return row.whole;
        case Kind::light: return row.light;
        case Kind::light_high: return row.light_high;
        case Kind::plain: return row.plain;
        }
        return std::vector<OcrWord>{};
    });
    EXPECT_EQ(texts(read_unfiltered(engine, crop_with_line(kWhite), HudReadSettings{})), row.words);
    for (const auto& read : engine.reads()) {
        EXPECT_EQ(read.request.whitelist, kUnfilteredWhitelist);
    }
}

const auto kList1191 = line_of({"950MIL", "1191MIL"}, 95);
const auto kList1194 = line_of({"950MIL", "1194MIL"}, 95);
const auto kList1197 = line_of({"950MIL", "1197MIL"}, 95);

INSTANTIATE_TEST_SUITE_P(
    Readings, UnfilteredPass,
    ::testing::Values(
        UnfilteredCase{"a_sure_reading_that_is_no_list_stands", line_of({"1180"}, 95), kList1191, {}, {}, "1180"},
        UnfilteredCase{"the_light_line_agrees", kList1191, kList1191, {}, {}, "950MIL 1191MIL"},
        UnfilteredCase{"the_light_line_at_another_height_decides", kList1194, kList1191, kList1191, {},
                       "950MIL 1191MIL"},
        UnfilteredCase{"three_values_the_crop_as_it_is_decides", kList1194, kList1191, kList1197, kList1191,
                       "950MIL 1191MIL"},
        UnfilteredCase{"no_two_agree_no_value", kList1194, kList1191, kList1197, line_of({"1"}, 95), ""},
        // Unsure of the whole crop: the light line, read more surely, is kept.
        UnfilteredCase{"an_unsure_reading_gives_way_to_a_surer_light_line", line_of({"1180"}, 30), kList1191, {}, {},
                       "950MIL 1191MIL"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UnfilteredPass, ReadsTheLightLineAlongsideTheWholeCrop)
{
    // The whole crop's read waits for the light line's to begin: it completes only when the two run
    // at the same time.
    std::mutex mutex;
    std::condition_variable started;
    bool light_started = false;
    bool overlapped = false;
    FakeOcrEngine engine([&](const FakeOcrEngine::Read& read) {
        std::unique_lock lock(mutex);
        if (kind_of(read) == Kind::light) {
            light_started = true;
            started.notify_all();
            return kList1191;
        }
        overlapped = started.wait_for(lock, std::chrono::seconds(10), [&] { return light_started; });
        return kList1191;
    });
    EXPECT_EQ(texts(read_unfiltered(engine, crop_with_line(kWhite), HudReadSettings{})), "950MIL 1191MIL");
    EXPECT_TRUE(overlapped);
}

}  // namespace
}  // namespace varnel
