// SPDX-License-Identifier: MIT
// Preparing HUD images for the OCR library: which mask components count as the text line, and
// where the prepared image's pixels lie in the caller's image.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hud_recog/hud_text_image.hpp"

namespace varnel::ocr {
namespace {

// A mask drawn as text: '#' is ink. Rows must have equal length.
GreyImage ink_from(const std::vector<std::string>& rows)
{
    GreyImage image{static_cast<int>(rows.front().size()), static_cast<int>(rows.size()), {}};
    for (const auto& row : rows) {
        for (const char c : row) {
            image.pixels.push_back(c == '#' ? 1 : 0);
        }
    }
    return image;
}

TEST(FindComponents, PixelsTouchingOnlyAtACornerAreApart)
{
    // A glyph's outline one pixel wide along a diagonal must still part it from the scenery.
    const auto components = find_components(ink_from({
        "##....",
        "##....",
        "..###.",
        "..###.",
        "......",
    }));
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[0].area, 4);
    EXPECT_EQ(components[1].box.left, 2);
    EXPECT_EQ(components[1].box.right, 5);
    EXPECT_EQ(components[1].box.top, 2);
    EXPECT_EQ(components[1].box.bottom, 4);
    EXPECT_EQ(components[1].area, 6);
}

struct ClosingCase {
    const char* name;
    std::vector<std::string> rows;
    std::size_t components;  // after closing
};

class CloseGaps : public ::testing::TestWithParam<ClosingCase> {};

// A pixel font's cells parted by seams join into their glyphs; shapes further apart stay apart.
TEST_P(CloseGaps, JoinsCellsThatNearlyMeet)
{
    EXPECT_EQ(find_components(close_gaps(ink_from(GetParam().rows))).size(), GetParam().components);
}

INSTANTIATE_TEST_SUITE_P(Cells, CloseGaps,
                         ::testing::Values(ClosingCase{"a_seam_between_them", {"........", ".##.##..", ".##.##..",
                                                                               "........"}, 1},
                                           ClosingCase{"two_pixels_apart", {".........", ".##..##..", ".##..##..",
                                                                            "........."}, 1},
                                           ClosingCase{"three_pixels_apart", {"..........", ".##...##..",
                                                                              ".##...##..", ".........."}, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FindComponents, AShapeReachedOnlyAroundABendIsOne)
{
    // The first pass meets the two arms of the U as separate labels; they must merge.
    const auto components = find_components(ink_from({
        "#...#",
        "#...#",
        "#####",
    }));
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].area, 9);
}

// ---- symbols beside the number ---------------------------------------------------------------

struct ShapeCase {
    const char* name;
    std::vector<std::string> rows;
    bool symbol;
};

class SymbolShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SymbolShape, TellsSymbolsFromGlyphs)
{
    std::vector<std::string> rows{std::string(GetParam().rows.front().size() + 2, '.')};
    for (const auto& row : GetParam().rows) {
        rows.push_back("." + row + ".");
    }
    rows.push_back(rows.front());
    const auto ink = ink_from(rows);
    std::vector<int> labels;
    const auto components = find_components(ink, &labels);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(symbol_shape(components[0], 0, labels, ink.width), GetParam().symbol);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SymbolShape,
    ::testing::Values(
        ShapeCase{"diamond", {"...#...", "..###..", ".#####.", "#######", ".#####.", "..###..", "...#..."}, true},
        ShapeCase{"disc", {"..####..", ".######.", "########", "########", "########", ".######.", "..####.."},
                  true},
        // Its caps widen faster than its sides: by 4 and 2 pixels on a disc 16 wide.
        ShapeCase{"small_disc",
                  {".....######.....", "...##########...", "..############..", ".##############.",
                   ".##############.", "################", "################", "################",
                   "################", "################", "################", ".##############.",
                   ".##############.", "..############..", "...##########...", ".....######....."},
                  true},
        ShapeCase{"triangle", {"...##...", "..####..", "..####..", ".######.", ".######.", "########"}, true},
        ShapeCase{"diamond_outline",
                  {"....##....", "...####...", "..##..##..", ".##....##.", "##......##", ".##....##.",
                   "..##..##..", "...####...", "....##...."},
                  true},
        ShapeCase{"crosshair",
                  {"...#...", ".#####.", ".#.#.#.", "#######", ".#.#.#.", ".#####.", "...#..."}, true},
        // Glyphs: bowls, bars and jumps between bars and stems.
        ShapeCase{"zero", {".####.", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."}, false},
        ShapeCase{"one", {"..##", ".###", "####", "..##", "..##", "..##", "..##"}, false},
        ShapeCase{"seven", {"######", "######", "....##", "...##.", "..##..", ".##...", ".##..."}, false},
        ShapeCase{"four", {"##..##", "##..##", "##..##", "######", "....##", "....##", "....##"}, false},
        ShapeCase{"ell", {"##....", "##....", "##....", "##....", "##....", "######", "######"}, false},
        ShapeCase{"minus", {"########", "########"}, false}),
    [](const auto& row) { return std::string(row.param.name); });

// A 100 x 40 mask: a HUD-like line of hollow "digits" 16 high, with scenery around it.
class TextLine : public ::testing::Test {
protected:
    void SetUp() override { image_ = GreyImage{100, 40, std::vector<std::uint8_t>(100 * 40, 0)}; }

    void fill(int left, int top, int right, int bottom)
    {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                image_.pixels[static_cast<std::size_t>(y * image_.width + x)] = 1;
            }
        }
    }
    // A ring 10 wide and 16 high, two pixels thick: fill about 0.6, like a "0".
    void digit(int left, int top = 12)
    {
        fill(left, top, left + 10, top + 2);
        fill(left, top + 14, left + 10, top + 16);
        fill(left, top, left + 2, top + 16);
        fill(left + 8, top, left + 10, top + 16);
    }
    std::vector<Box> kept_boxes() const
    {
        const auto components = find_components(image_);
        std::vector<Box> out;
        for (const std::size_t i : text_line_components(components, image_.width, image_.height)) {
            out.push_back(components[i].box);
        }
        return out;
    }

    GreyImage image_;
};

TEST_F(TextLine, KeepsTheGlyphRunAndItsMinusSignButNotTheScenery)
{
    digit(50);
    digit(63);
    digit(76);
    fill(40, 19, 46, 22);  // a minus sign just left of the first digit
    fill(0, 0, 30, 10);    // a red roof reaching the crop's edge
    fill(5, 25, 21, 29);   // a solid brick far left, on the line
    fill(90, 3, 92, 5);    // a speck
    const auto boxes = kept_boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].left, 50);
    EXPECT_EQ(boxes[1].left, 63);
    EXPECT_EQ(boxes[2].left, 76);
    EXPECT_EQ(boxes[3].left, 40) << "the minus sign";
}

TEST_F(TextLine, ABarBelowTheMiddleOrFarFromTheDigitsIsNoMinusSign)
{
    digit(50);
    digit(63);
    fill(40, 25, 46, 28);  // near the baseline: an underscore-like scrap
    fill(20, 19, 26, 22);  // at mid-height but far to the left
    const auto boxes = kept_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].left, 50);
    EXPECT_EQ(boxes[1].left, 63);
}

TEST_F(TextLine, TheLongerRunWinsOverAShorterOneElsewhere)
{
    digit(10, 2);  // a lone glyph-like scrap high up
    digit(50);
    digit(63);
    digit(76);
    const auto boxes = kept_boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].left, 50);
}

TEST_F(TextLine, NothingWhenNoComponentLooksLikeAGlyph)
{
    fill(0, 0, 100, 8);    // sky along the top edge
    fill(20, 20, 60, 24);  // a long flat slab
    fill(70, 15, 71, 35);  // a hairline pole, too thin to count as ink of a glyph run? fill is 1, narrow
    const auto components = find_components(image_);
    const auto kept = text_line_components(components, image_.width, image_.height);
    // The pole is a narrow bar like "1": it may stand alone, but never the slab or the sky.
    for (const std::size_t i : kept) {
        EXPECT_EQ(components[i].box.left, 70);
    }
}

HudFrame mask_frame(const GreyImage& ink)
{
    HudFrame frame{std::vector<std::uint8_t>(ink.pixels.size() * 4), static_cast<std::uint32_t>(ink.width),
                   static_cast<std::uint32_t>(ink.height)};
    for (std::size_t i = 0; i < ink.pixels.size(); ++i) {
        const std::uint8_t v = ink.pixels[i] != 0 ? 255 : 0;
        frame.pixels[i * 4] = frame.pixels[i * 4 + 1] = frame.pixels[i * 4 + 2] = v;
        frame.pixels[i * 4 + 3] = 255;
    }
    return frame;
}

TEST_F(TextLine, ASlashedZerosCountersStandAslantThoughTheirBoxesBarelyOverlap)
{
    // A pixel font's slashed zero as the red mask took it from a crop drawn small and scaled up:
    // the slash parts its inside into two triangles, one above the other but offset sideways.
    const std::vector<std::string> zero{
        ".....##########......", ".....###########.....", ".....###########.....", "..#######.##.#####...",
        "..####.........####..", "..####.........####..", "..####......#######..", "..####.....########..",
        "..####.....########..", "..####...##########..", "..####..####...####..", "..####..####..#####..",
        "..##########..#####..", "..#######.....#####..", "..########....#####..", "..#######.....#####..",
        "..####........#####..", "..####........#####..", "..################...", ".....###########.....",
        ".....###########.....", ".....##########......",
    };
    for (const int left : {10, 35, 60}) {
        for (std::size_t row = 0; row < zero.size(); ++row) {
            for (std::size_t column = 0; column < zero[row].size(); ++column) {
                if (zero[row][column] == '#') {
                    fill(left + static_cast<int>(column), 9 + static_cast<int>(row), left + static_cast<int>(column) + 1,
                         10 + static_cast<int>(row));
                }
            }
        }
    }
    const auto prepared = prepare_red_text(mask_frame(image_), RedTextOptions{});
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->glyphs.size(), 3u);
    for (const LineGlyph& glyph : prepared->glyphs) {
        EXPECT_EQ(glyph.holes, 2);
        EXPECT_TRUE(glyph.counters_aslant);
    }
}

TEST_F(TextLine, PreparedLineMapsBackToTheMaskPixels)
{
    digit(50);
    digit(63);
    digit(76);
    const auto prepared = prepare_red_text(mask_frame(image_), RedTextOptions{32, 10});
    ASSERT_TRUE(prepared);
    // Glyphs 16 high scaled to 32: the line 36 x 16 becomes 72 x 32, plus the border.
    EXPECT_EQ(prepared->image.width, 72 + 20);
    EXPECT_EQ(prepared->image.height, 32 + 20);
    EXPECT_FLOAT_EQ(prepared->source_x(10), 50.0f);
    EXPECT_FLOAT_EQ(prepared->source_x(10 + 72), 86.0f);
    EXPECT_FLOAT_EQ(prepared->source_y(10), 12.0f);
    // Dark glyphs on a white page: the border is white, the first digit's left stroke dark.
    EXPECT_EQ(prepared->image.pixels[0], 255);
    EXPECT_LT(prepared->image.pixels[static_cast<std::size_t>(30 * prepared->image.width + 11)], 64);

    const auto without_last = prepare_red_text(mask_frame(image_), RedTextOptions{32, 10, 1});
    ASSERT_TRUE(without_last);
    EXPECT_FLOAT_EQ(without_last->source_x(10 + 46), 73.0f) << "only the first two digits";
    EXPECT_FALSE(prepare_red_text(mask_frame(image_), RedTextOptions{32, 10, 3})) << "nothing is left";
}

TEST_F(TextLine, PiecesAsTallAsTheDigitsJustAfterTheLineAreDigitsItLeftOut)
{
    digit(30);
    digit(43);
    // Pieces of a pixel font's digit, touching only at corners: the top bar, the right side and
    // the foot, from the line's top to its baseline.
    fill(56, 12, 64, 14);
    fill(64, 14, 66, 20);
    fill(58, 20, 64, 22);
    fill(56, 22, 58, 28);
    auto prepared = prepare_red_text(mask_frame(image_), RedTextOptions{16, 10});
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->glyphs.size(), 2u);
    EXPECT_GT(prepared->broken_after_ink, 0.3);

    // A smaller label after the number, as broken, stands on the baseline but not as tall.
    SetUp();
    digit(30);
    digit(43);
    fill(56, 19, 58, 28);
    fill(58, 17, 60, 19);
    fill(60, 19, 62, 28);
    prepared = prepare_red_text(mask_frame(image_), RedTextOptions{16, 10});
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->broken_after_ink, 0);
}

TEST_F(TextLine, ASolidDiscBeforeTheNumberIsASymbolNotADigitLeftOut)
{
    // Too solid to pass for a glyph, its caps widening faster than its sides, the disc is still no
    // ink the line lost.
    digit(50);
    digit(63);
    digit(76);
    const std::vector<std::string> disc{"...#####...", ".########..", "##########.", "###########",
                                        "###########", "###########", "###########", "##########.",
                                        ".########..", "...#####..."};
    for (std::size_t row = 0; row < disc.size(); ++row) {
        for (std::size_t column = 0; column < disc[row].size(); ++column) {
            if (disc[row][column] == '#') {
                fill(36 + static_cast<int>(column), 17 + static_cast<int>(row), 37 + static_cast<int>(column),
                     18 + static_cast<int>(row));
            }
        }
    }
    const auto prepared = prepare_red_text(mask_frame(image_), RedTextOptions{16, 10});
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->glyphs.size(), 3u);
    EXPECT_EQ(prepared->left_out_ink, 0);
    ASSERT_EQ(prepared->symbols.size(), 1u);
    EXPECT_EQ(prepared->symbols[0].box.left, 36);
}

TEST_F(TextLine, AFarMinusSignIsDrawnNextToTheDigitsAndMapsBackToWhereItStands)
{
    digit(50);
    digit(63);
    fill(37, 19, 43, 22);  // a minus sign 7 pixels left of the first digit, as monospaced fonts set it
    const auto prepared = prepare_red_text(mask_frame(image_), RedTextOptions{16, 10});
    ASSERT_TRUE(prepared);
    // Scale 1: the minus now stands a thin space (16 / 6 = 2 pixels) before the digits, so the
    // line is 6 + 2 + 23 wide instead of 36.
    EXPECT_EQ(prepared->image.width, 31 + 20);
    EXPECT_FLOAT_EQ(prepared->source_x(10), 37.0f) << "the word's left edge is the minus sign's own";
    EXPECT_FLOAT_EQ(prepared->source_x(10 + 6), 43.0f);
    EXPECT_FLOAT_EQ(prepared->source_x(10 + 8), 50.0f) << "the digits stay where they are";
    EXPECT_FLOAT_EQ(prepared->source_x(10 + 31), 73.0f);
}

// A crop to go with the mask: dark scenery, and each filled box painted in a colour.
class ColouredLine : public TextLine {
protected:
    void SetUp() override
    {
        TextLine::SetUp();
        crop_ = HudFrame{std::vector<std::uint8_t>(100 * 40 * 4, 30), 100, 40};
    }
    void paint(int left, int top, int right, int bottom, Colour colour)
    {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                auto* p = &crop_.pixels[static_cast<std::size_t>(y * 100 + x) * 4];
                p[0] = static_cast<std::uint8_t>(colour.blue);
                p[1] = static_cast<std::uint8_t>(colour.green);
                p[2] = static_cast<std::uint8_t>(colour.red);
            }
        }
    }
    // A digit as in TextLine, painted, with ink in the mask only where it is painted.
    void coloured_digit(int left, Colour colour, int top = 12)
    {
        digit(left, top);
        paint(left, top, left + 10, top + 16, colour);
    }
    // The background painted under the digits' holes is no ink: restores the dark there.
    void darken_holes()
    {
        for (std::size_t i = 0; i < image_.pixels.size(); ++i) {
            if (image_.pixels[i] == 0) {
                std::fill_n(crop_.pixels.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, std::uint8_t{30});
            }
        }
    }
    std::vector<int> kept_lefts(int tolerance)
    {
        darken_holes();
        std::vector<int> labels;
        const auto components = find_components(image_, &labels);
        const auto colours = component_colours(crop_, labels, components.size());
        std::vector<int> lefts;
        for (const std::size_t i :
             text_line_components(components, image_.width, image_.height, false, LineColours{&colours, tolerance})) {
            lefts.push_back(components[i].box.left);
        }
        std::sort(lefts.begin(), lefts.end());
        return lefts;
    }

    HudFrame crop_;
    static constexpr Colour kText{40, 40, 220};
    static constexpr Colour kBrick{60, 50, 180};  // passes the red rule, but is another red
};

TEST_F(ColouredLine, GlyphsOfAnotherRedBesideTheNumberAreScenery)
{
    coloured_digit(37, kBrick);  // a brick right before the number, glyph-sized
    coloured_digit(50, kText);
    coloured_digit(63, kText);
    coloured_digit(76, kBrick);  // and one right after it
    EXPECT_EQ(kept_lefts(24), (std::vector<int>{50, 63}));
    // Without colours the bricks join the run and read as digits.
    EXPECT_EQ(kept_lefts(255), (std::vector<int>{37, 50, 63, 76}));
}

TEST_F(ColouredLine, AMinusSignCountsOnlyInTheDigitsColour)
{
    coloured_digit(50, kText);
    coloured_digit(63, kText);
    fill(40, 19, 46, 22);
    paint(40, 19, 46, 22, kBrick);
    EXPECT_EQ(kept_lefts(24), (std::vector<int>{50, 63}));
    paint(40, 19, 46, 22, kText);
    EXPECT_EQ(kept_lefts(24), (std::vector<int>{40, 50, 63}));
}

TEST_F(ColouredLine, ATwoPixelMinusSignMayBeTheDigitsColourDarkened)
{
    coloured_digit(50, kText);
    coloured_digit(63, kText);
    fill(40, 19, 46, 21);
    struct Case {
        Colour sign;
        bool kept;
    };
    // Blended into the outline, every channel alike; a red of another hue as dark is scenery.
    for (const auto& [sign, kept] : {Case{Colour{28, 28, 154}, true}, Case{Colour{45, 60, 160}, false},
                                     Case{Colour{12, 12, 66}, false}}) {
        paint(40, 19, 46, 21, sign);
        EXPECT_EQ(kept_lefts(24), kept ? (std::vector<int>{40, 50, 63}) : (std::vector<int>{50, 63}))
            << sign.blue << "," << sign.green << "," << sign.red;
    }
    // Three pixels thick, its inner row shows its own colour: no excuse for a darker one.
    fill(40, 19, 46, 22);
    paint(40, 19, 46, 22, Colour{28, 28, 154});
    EXPECT_EQ(kept_lefts(24), (std::vector<int>{50, 63}));
}

TEST_F(ColouredLine, ALoneShapeIsTextOnlyWithADarkOutline)
{
    // A "1"-like bar alone: without an outline it is a red blob of scenery over red scenery.
    crop_ = HudFrame{std::vector<std::uint8_t>(100 * 40 * 4, 0), 100, 40};
    paint(0, 0, 100, 40, Colour{50, 60, 150});  // a reddish wall
    fill(60, 12, 64, 28);
    paint(60, 12, 64, 28, kText);
    RedTextOptions options{16, 10};
    options.crop = &crop_;
    options.colour_tolerance = 24;
    EXPECT_FALSE(prepare_red_text(mask_frame(image_), options));
    paint(57, 9, 67, 31, Colour{20, 24, 60});  // the HUD's dark outline around the glyph
    paint(60, 12, 64, 28, kText);
    EXPECT_TRUE(prepare_red_text(mask_frame(image_), options));
}

TEST_F(ColouredLine, ShadedLineKeepsTheBlurredStrokesTheMaskLost)
{
    coloured_digit(50, kText);
    coloured_digit(63, kText);
    darken_holes();
    // Between the digits, a stroke blurred to half the fill over the dark: too dark for the red rule.
    paint(60, 18, 63, 22, Colour{35, 35, 125});
    RedTextOptions options{16, 10};
    options.crop = &crop_;
    options.colour_tolerance = 24;
    const auto drawn = prepare_red_text(mask_frame(image_), options);
    options.shaded = true;
    const auto shaded = prepare_red_text(mask_frame(image_), options);
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(shaded);
    // Scale 1, the line starting at (50, 12) behind a border of 10.
    auto level = [](const PreparedImage& prepared, int x, int y) {
        return static_cast<int>(prepared.image.pixels[static_cast<std::size_t>((y - 12 + 10) * prepared.image.width + x - 50 + 10)]);
    };
    EXPECT_EQ(level(*drawn, 61, 20), 255) << "the mask alone has nothing there";
    EXPECT_NEAR(level(*shaded, 61, 20), 110, 2) << "the blurred stroke holds 95 of 220 away from the fill";
    EXPECT_EQ(level(*shaded, 50, 20), 0) << "the fill itself is full ink";
    EXPECT_GT(level(*shaded, 55, 20), 200) << "a digit's hole is dark scenery, nearly none";
}

TEST(Resample, KeepsFlatAreasAndHalvesOrDoublesTheSize)
{
    GreyImage flat{40, 10, std::vector<std::uint8_t>(400, 200)};
    const auto smaller = resample(flat, 0.5);
    EXPECT_EQ(smaller.width, 20);
    EXPECT_EQ(smaller.height, 5);
    const auto larger = resample(flat, 2.0);
    EXPECT_EQ(larger.width, 80);
    EXPECT_EQ(larger.height, 20);
    for (const auto pixel : smaller.pixels) {
        ASSERT_EQ(pixel, 200);
    }
    for (const auto pixel : larger.pixels) {
        ASSERT_EQ(pixel, 200);
    }
}

TEST(Resample, AOnePixelStrokeSurvivesShrinking)
{
    // Point sampling would drop every other column and could lose the stroke entirely.
    GreyImage image{40, 8, std::vector<std::uint8_t>(320, 255)};
    for (int y = 0; y < 8; ++y) {
        image.pixels[static_cast<std::size_t>(y * 40 + 21)] = 0;
    }
    const auto smaller = resample(image, 0.5);
    int darkest = 255;
    for (const auto pixel : smaller.pixels) {
        darkest = std::min(darkest, static_cast<int>(pixel));
    }
    EXPECT_LT(darkest, 200);
}

}  // namespace
}  // namespace varnel::ocr
