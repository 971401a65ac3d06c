// SPDX-License-Identifier: MIT
#include "hud_recog/fill_mask.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "hud_recog/red_mask.hpp"

namespace varnel {

namespace {

// Finds the likely fill colours of red HUD text and masks a crop down to one of them.
// red_fill_colours() sorts strongly red pixels into a coarse RGB histogram and returns the means
// of its fullest bins that are not neighbours; such a colour can be given to fill_mask(), which
// keeps the strongly red pixels close to it in L*a*b*. Those comparisons read a table built once
// on first use, since the exact conversion needs powers and cube roots per colour.
constexpr int kLevels = 32;  // per channel in the L*a*b* table
// Must match kLevels: 8-bit values shifted right by 3 give 0 to 31.
constexpr int kLevelShift = 3;

// Takes channels scaled to 0 to 1. White (1, 1, 1) comes out at l = 100 with a and b close to 0.
LabColour compute_lab(double red, double green, double blue)
{
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double r = linear(red);
    const double g = linear(green);
    const double b = linear(blue);
    // sRGB primaries to XYZ, relative to the D65 white.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116; };
    return LabColour{static_cast<float>(116 * f(y) - 16), static_cast<float>(500 * (f(x) - f(y))),
                     static_cast<float>(200 * (f(y) - f(z)))};
}

// L*a*b* of each colour of 5 bits per channel, at the middle of its levels.
const std::array<LabColour, kLevels * kLevels * kLevels>& lab_table()
{
    // Initialisation of a function-local static runs once even with concurrent first callers. The
    // table is built on the heap because its 32768 entries of three floats would take about 390 KB
    // of stack.
    static const auto table = [] {
        auto out = std::make_unique<std::array<LabColour, kLevels * kLevels * kLevels>>();
        for (int r = 0; r < kLevels; ++r) {
            for (int g = 0; g < kLevels; ++g) {
                for (int b = 0; b < kLevels; ++b) {
                    // Level 31 stands for 248 to 255 and is converted as 252, level 0 as 4.
                    auto level = [](int q) { return ((q << kLevelShift) + (1 << (kLevelShift - 1))) / 255.0; };
                    (*out)[static_cast<std::size_t>((r * kLevels + g) * kLevels + b)] =
                        compute_lab(level(r), level(g), level(b));
                }
            }
        }
        return out;
    }();
    return *table;
}

// Bins of the colour histogram: 32 levels per channel.
constexpr int kBinLevels = 32;
constexpr int kBinShift = 3;

// Packs the three levels as base-32 digits, blue lowest: (200, 40, 30) has levels 25, 5, 3 and
// lands in bin 25763.
int bin_of(int red, int green, int blue)
{
    return ((red >> kBinShift) * kBinLevels + (green >> kBinShift)) * kBinLevels + (blue >> kBinShift);
}

// Unpacks both bins and calls them near when no channel is more than one level apart, diagonal
// neighbours and the bin itself included.
bool near_bins(int p, int q)
{
    auto channel = [](int bin, int which) {
        for (int i = 0; i < which; ++i) {
            bin /= kBinLevels;
        }
        return bin % kBinLevels;
    };
    for (int c = 0; c < 3; ++c) {
        if (std::abs(channel(p, c) - channel(q, c)) > 1) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Clamping keeps the index inside the table. Inputs that share their top five bits, such as 200
// and 207, give the same colour.
LabColour lab_colour(int red, int green, int blue)
{
    auto q = [](int c) { return std::clamp(c, 0, 255) >> kLevelShift; };
    return lab_table()[static_cast<std::size_t>((q(red) * kLevels + q(green)) * kLevels + q(blue))];
}

float colour_difference(const LabColour& x, const LabColour& y)
{
    const float dl = x.l - y.l;
    const float da = x.a - y.a;
    const float db = x.b - y.b;
    return std::sqrt(dl * dl + da * da + db * db);
}

double red_share(const HudFrame& mask)
{
    const std::size_t count = std::size_t{mask.width} * mask.height;
    if (count == 0 || mask.pixels.size() < count * 4) {
        return 0;
    }
    std::size_t red = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // One byte per pixel is enough, as a mask pixel is either white or black.
        red += mask.pixels[i * 4] != 0 ? 1 : 0;
    }
    return static_cast<double>(red) / static_cast<double>(count);
}

std::vector<ocr::Colour> red_fill_colours(const HudFrame& crop, int count, double right_share)
{
    const int width = static_cast<int>(crop.width);
    const int height = static_cast<int>(crop.height);
    if (width == 0 || height == 0 || crop.pixels.size() < std::size_t{crop.width} * crop.height * 4 || count <= 0) {
        return {};
    }
    struct Bin {
        long pixels = 0;
        long red = 0;
        long green = 0;
        long blue = 0;
    };
    std::vector<Bin> bins(kBinLevels * kBinLevels * kBinLevels);
    // A width of 200 with a right_share of 0.25 starts at column 150; the clamp keeps shares
    // outside 0 to 1 within the row.
    const int from = std::clamp(static_cast<int>(std::lround(width * (1 - right_share))), 0, width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = crop.pixels.data() + static_cast<std::size_t>(y) * crop.width * 4;
        for (int x = from; x < width; ++x) {
            const int b = row[x * 4];
            const int g = row[x * 4 + 1];
            const int r = row[x * 4 + 2];
            if (!strongly_red(r, g, b)) {
                continue;
            }
            Bin& bin = bins[static_cast<std::size_t>(bin_of(r, g, b))];
            ++bin.pixels;
            bin.red += r;
            bin.green += g;
            bin.blue += b;
        }
    }
    std::vector<int> order;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (bins[i].pixels > 0) {
            order.push_back(static_cast<int>(i));
        }
    }
    // Equal counts keep ascending bin order, so the same crop gives the same colours in the same
    // order.
    std::stable_sort(order.begin(), order.end(), [&bins](int p, int q) {
        return bins[static_cast<std::size_t>(p)].pixels > bins[static_cast<std::size_t>(q)].pixels;
    });
    std::vector<int> taken;
    std::vector<ocr::Colour> out;
    for (const int index : order) {
        const Bin& bin = bins[static_cast<std::size_t>(index)];
        if (static_cast<int>(out.size()) == count) {
            break;
        }
        // Only taken bins block others: with red level 25 taken and 26 skipped, 27 can still be
        // taken if the other channels match. A skipped bin's pixels are not added to any mean.
        if (std::any_of(taken.begin(), taken.end(), [index](int t) { return near_bins(index, t); })) {
            continue;  // the tail of a colour already taken
        }
        taken.push_back(index);
        // The divisor is above zero because `order` lists only bins that hold pixels.
        out.push_back(ocr::Colour{static_cast<int>(bin.blue / bin.pixels), static_cast<int>(bin.green / bin.pixels),
                                  static_cast<int>(bin.red / bin.pixels)});
    }
    return out;
}

HudFrame fill_mask(const HudFrame& crop, const ocr::Colour& fill, float difference)
{
    // Both sides of the comparison are rounded to table levels, so even a difference of 0 keeps
    // all strongly red pixels that share the fill's levels.
    const LabColour target = lab_colour(fill.red, fill.green, fill.blue);
    return mask_where(crop, [&target, difference](int red, int green, int blue) {
        return strongly_red(red, green, blue) && colour_difference(lab_colour(red, green, blue), target) <= difference;
    });
}

}  // namespace varnel
