// SPDX-License-Identifier: MIT
// Images through WIC: what pages get for good and bad bytes, and the bitmaps and icons that menus
// and the tray make from the core's RGBA. (That the pixels match Linux's is test_image_parity.py.)
#include "native_ui/wic_images.hpp"

#include <objbase.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varnel::win {
namespace {

// Binary mode keeps carriage returns and 0x1A bytes as they are in the file. A file that cannot be
// opened gives an empty vector, so a missing picture shows up as the decoder's error for no bytes,
// not as a file error.
std::vector<std::uint8_t> read_image(const std::string& name)
{
    std::ifstream in(std::string(VARNEL_TEST_IMAGES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WicImages : public testing::Test {
protected:
    // WIC is reached through COM, which has to be started on the thread that uses it. This runs
    // once, before the first fixture and its decoder member are constructed.
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    WicImageDecoder decoder;
};

// `error_start` holds only how the message begins, so whatever the decoder adds after it may vary.
struct BadBytes {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error_start;
};

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The PNG signature alone is enough for the format to be recognised; the 40 zeros after it (48
// bytes in all) stand where the first chunk should be. The failure therefore comes from decoding,
// not from the format check.
std::vector<std::uint8_t> png_header_then_zeros()
{
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes.resize(48, 0);
    return bytes;
}

TEST_F(WicImages, BadBytesGetAnErrorAPageCanShow)
{
    // The cases cover three stages: no input at all, bytes in a format that is not accepted, and
    // bytes recognised as PNG, JPEG or ICO that then fail to decode. Only the last kind names its
    // format as broken.
    const std::vector<BadBytes> cases{
        {"empty", {}, "no bytes"},
        {"garbage", bytes_of("GIF89a-not-really"), "not a PNG, ICO or JPEG image"},
        // WIC reads GIF, BMP and TIFF too; pages get the three formats Linux gives them.
        {"bmp", bytes_of("BM\x3e\0\0\0\0\0\0\0\x36\0\0\0"), "not a PNG, ICO or JPEG image"},
        {"broken_png", png_header_then_zeros(), "broken PNG image"},
        {"jpeg_marker_only", {0xFF, 0xD8, 0xFF, 0xD9}, "broken JPEG image"},
        {"icon_dir_without_images", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0xFF, 0xFF, 0, 0, 22, 0, 0, 0},
         "broken ICO image"},
    };
    for (const auto& bad : cases) {
        const auto decoded = decoder.decode(bad.bytes, 4096);
        ASSERT_FALSE(decoded) << bad.name;
        // `rfind` with position 0 can match only at the very start, which makes this a prefix
        // test.
        EXPECT_EQ(decoded.error().rfind(bad.error_start, 0), 0U) << bad.name << ": " << decoded.error();
    }
}

TEST_F(WicImages, SizeLimitIsCheckedFromTheHeader)
{
    // 5000 x 1: refused before its pixels are decoded, in the words Linux uses.
    const auto wide = decoder.decode(read_image("wide.png"), 4096);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error(), "image larger than 4096 pixels on a side");
    const auto small_limit = decoder.decode(read_image("rgba.png"), 6);  // 7 x 5
    ASSERT_FALSE(small_limit);
    EXPECT_EQ(small_limit.error(), "image larger than 6 pixels on a side");
    // The limit is inclusive: the longer side is 7, so 6 refuses the image and 7 lets it through.
    EXPECT_TRUE(decoder.decode(read_image("rgba.png"), 7));
}

TEST_F(WicImages, StraightAlphaRgbaInFileOrder)
{
    const auto image = decoder.decode(read_image("rgba.png"), 4096);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 7U);
    EXPECT_EQ(image->height, 5U);
    // 140 bytes: rows follow each other without padding. This has to hold before the first four
    // bytes are read below.
    ASSERT_EQ(image->rgba.size(), 7U * 5U * 4U);
    // Top-left: #ff2010 at alpha 0x24, not premultiplied, red first.
    EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.begin() + 4),
              (std::vector<std::uint8_t>{0xFF, 0x20, 0x10, 0x24}));
}

TEST_F(WicImages, OfAnIconFileTheLargestImageIsTaken)
{
    // icon.ico holds 16 x 16 first, then 32 x 32.
    const auto image = decoder.decode(read_image("icon.ico"), 4096);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 32U);
    EXPECT_EQ(image->height, 32U);
}

// Red, green / blue, white at half alpha.
RgbaImage two_by_two()
{
    return RgbaImage{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}};
}

// Copies the pixels in memory order, so the caller may delete the bitmap straight afterwards, and
// a bottom-up bitmap would show its rows swapped. GetObjectW fills a whole DIBSECTION only for a
// bitmap that is a DIB section; for anything else the result is empty and `width` and `height`
// stay as they were.
std::vector<std::uint8_t> dib_bits(HBITMAP bitmap, int& width, int& height)
{
    DIBSECTION section{};
    if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) || section.dsBm.bmBits == nullptr) {
        return {};
    }
    width = section.dsBm.bmWidth;
    height = section.dsBm.bmHeight;
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
    // At 32 bits a pixel each row is already a multiple of four bytes, so there is no padding to
    // skip.
    return {bits, bits + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4};
}

TEST_F(WicImages, MenuBitmapsArePremultipliedBgraTopDown)
{
    HBITMAP bitmap = premultiplied_bitmap(two_by_two(), 16, Fit::shrink, Canvas::image);
    ASSERT_NE(bitmap, nullptr);
    int width = 0;
    int height = 0;
    const auto bits = dib_bits(bitmap, width, height);
    DeleteObject(bitmap);
    ASSERT_EQ(width, 2);  // smaller than the size: kept as it is
    ASSERT_EQ(height, 2);
    // Blue comes first, so red 255, 0, 0, 255 turns into 0, 0, 255, 255. White at alpha 128 is
    // scaled by it: 255 * 128 / 255 = 128 in every channel.
    const std::vector<std::uint8_t> expected{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 128, 128, 128, 128};
    ASSERT_EQ(bits.size(), expected.size());
    // One step of difference is allowed, as premultiplying may round either way.
    for (std::size_t i = 0; i < bits.size(); ++i) {
        EXPECT_NEAR(bits[i], expected[i], 1) << "byte " << i;
    }
}

TEST_F(WicImages, IconsFillTheirSquareAndKeepTheAspect)
{
    // 4 x 2 grown to a 16 x 16 square: 16 x 8 in the middle, clear above and below.
    RgbaImage wide{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 255)};
    HBITMAP bitmap = premultiplied_bitmap(wide, 16, Fit::grow, Canvas::square);
    ASSERT_NE(bitmap, nullptr);
    int width = 0;
    int height = 0;
    const auto bits = dib_bits(bitmap, width, height);
    DeleteObject(bitmap);
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 16);
    // The fourth byte of each pixel is its alpha. The picture takes rows 4 to 11, (16 - 8) / 2 = 4
    // from the top, so rows 3, 4, 11 and 12 test both sides of its edges.
    const auto alpha = [&](int x, int y) { return bits[(static_cast<std::size_t>(y) * 16 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(8, 3), 0);
    EXPECT_EQ(alpha(0, 4), 255);
    EXPECT_EQ(alpha(15, 11), 255);
    EXPECT_EQ(alpha(8, 12), 0);

    HICON icon = icon_from_rgba(two_by_two(), 16);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP color{};
    GetObjectW(info.hbmColor, sizeof(color), &color);
    EXPECT_EQ(color.bmWidth, 16);
    EXPECT_EQ(color.bmBitsPixel, 32);
    // GetIconInfo hands out new bitmaps that belong to the caller; destroying the icon does not
    // free them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

TEST_F(WicImages, NoBitmapFromAnEmptyImage)
{
    EXPECT_EQ(premultiplied_bitmap(RgbaImage{}, 16, Fit::shrink, Canvas::image), nullptr);
    // 3 x 3 pixels need 36 bytes and only 3 are given: the size of the data is checked against the
    // dimensions, and the answer is null.
    EXPECT_EQ(icon_from_rgba(RgbaImage{3, 3, {1, 2, 3}}, 16), nullptr);
}

}  // namespace
}  // namespace varnel::win
