// SPDX-License-Identifier: MIT
// The red mask narrowed to one fill colour: colour differences in L*a*b*, the crop's common reds.
#include "hud_recog/fill_mask.hpp"

#include <gtest/gtest.h>

namespace varnel {
namespace {

HudFrame crop_of(std::uint32_t width, std::uint32_t height, ocr::Colour colour)
{
    HudFrame crop{{}, width, height};
    for (std::uint32_t i = 0; i < width * height; ++i) {
        crop.pixels.insert(crop.pixels.end(), {static_cast<std::uint8_t>(colour.blue),
                                               static_cast<std::uint8_t>(colour.green),
                                               static_cast<std::uint8_t>(colour.red), 255});
    }
    return crop;
}

void paint(HudFrame& crop, std::uint32_t x, std::uint32_t y, ocr::Colour colour)
{
    std::uint8_t* p = &crop.pixels[(y * crop.width + x) * 4];
    p[0] = static_cast<std::uint8_t>(colour.blue);
    p[1] = static_cast<std::uint8_t>(colour.green);
    p[2] = static_cast<std::uint8_t>(colour.red);
}

TEST(LabColour, MatchesTheStandardValuesWithinItsLevels)
{
    struct Row {
        int r, g, b;
        float l, a, bb;
    };
    // CIE L*a*b* (D65) of sRGB colours; the table's levels are 8 apart, so within 2.5.
    for (const Row& row : {Row{255, 255, 255, 100.0f, 0.0f, 0.0f}, Row{255, 0, 0, 53.24f, 80.09f, 67.20f},
                           Row{0, 0, 255, 32.30f, 79.19f, -107.86f}, Row{128, 128, 128, 53.59f, 0.0f, 0.0f}}) {
        const LabColour lab = lab_colour(row.r, row.g, row.b);
        EXPECT_LT(colour_difference(lab, LabColour{row.l, row.a, row.bb}), 2.5f) << row.r << "," << row.g << "," << row.b;
    }
}

TEST(FillMask, KeepsTheRedPixelsNearTheFillOnly)
{
    const ocr::Colour text{40, 30, 230};     // the HUD's red
    const ocr::Colour orange{30, 120, 240};  // red by the colour rule, but another shade
    HudFrame crop = crop_of(10, 4, orange);
    paint(crop, 7, 1, text);
    paint(crop, 8, 2, ocr::Colour{44, 34, 226});  // the same red, a little off
    paint(crop, 2, 2, ocr::Colour{200, 200, 200});
    const HudFrame mask = fill_mask(crop, text, 22);
    auto white = [&mask](std::uint32_t x, std::uint32_t y) { return mask.pixels[(y * mask.width + x) * 4] == 255; };
    EXPECT_TRUE(white(7, 1));
    EXPECT_TRUE(white(8, 2));
    EXPECT_FALSE(white(0, 0));  // orange
    EXPECT_FALSE(white(2, 2));  // not red at all
    EXPECT_EQ(mask.pixels[3], 255);
    EXPECT_NEAR(red_share(mask), 2.0 / 40, 1e-9);
}

TEST(RedFillColours, TheCommonestRedsOfTheRightPartFirst)
{
    const ocr::Colour orange{30, 120, 240};
    const ocr::Colour text{40, 30, 230};
    const ocr::Colour left_only{60, 60, 200};
    HudFrame crop = crop_of(20, 10, ocr::Colour{50, 50, 50});
    for (std::uint32_t y = 0; y < 10; ++y) {
        for (std::uint32_t x = 10; x < 20; ++x) {
            paint(crop, x, y, y < 7 ? orange : text);
        }
        paint(crop, 0, y, left_only);  // outside the right half: not counted
    }
    paint(crop, 15, 5, ocr::Colour{34, 124, 244});  // a shade of the orange: no colour of its own
    const auto colours = red_fill_colours(crop, 4, 0.5);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_NEAR(colours[0].red, 240, 1);
    EXPECT_NEAR(colours[0].green, 120, 1);
    EXPECT_EQ(colours[1].red, text.red);
    EXPECT_EQ(colours[1].green, text.green);
    EXPECT_TRUE(red_fill_colours(crop_of(4, 4, ocr::Colour{50, 50, 50}), 4, 0.5).empty());
}

}  // namespace
}  // namespace varnel
