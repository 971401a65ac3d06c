// SPDX-License-Identifier: MIT
#include "hud_recog/hud_text_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace varnel::ocr {

namespace {

// Union-find over provisional labels.
int find_root(std::vector<int>& parent, int label)
{
    // Each step also hangs the label under its grandparent, so long chains shorten as they are
    // walked. The callers hang the larger root under the smaller one, so a root is the smallest
    // label of its set; the renumbering and the counting by root below lean on that.
    while (parent[static_cast<std::size_t>(label)] != label) {
        parent[static_cast<std::size_t>(label)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(label)])];
        label = parent[static_cast<std::size_t>(label)];
    }
    return label;
}

// Right and bottom are exclusive: a box holding the last column has right equal to the width, so
// the comparison needs no minus one.
bool touches_edge(const Box& box, int width, int height)
{
    return box.left == 0 || box.top == 0 || box.right == width || box.bottom == height;
}

// The share is taken of the shorter box, so a small mark wholly within a tall glyph's rows scores
// 1. Rows 10 to 30 against 20 to 40 share 10 of 20 and give 0.5. Boxes without a common row return
// 0 before the division.
double vertical_overlap(const Box& a, const Box& b)
{
    const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return overlap <= 0 ? 0.0 : static_cast<double>(overlap) / std::min(a.height(), b.height());
}

// Weights of a triangle filter mapping `out_size` samples onto `in_size`.
struct Taps {
    // For each output sample, `first` is the input index its first weight applies to; the weights
    // after it belong to the samples that follow.
    std::vector<int> first;
    std::vector<std::vector<float>> weights;
};

// Output samples are mapped by their centres. Doubling 10 samples to 20, output 1 has its centre
// at 1.5 / 2 - 0.5 = 0.25, so it takes 0.75 of sample 0 and 0.25 of sample 1. The index range is
// clipped to the input, so callers can use the taps without a bounds check.
Taps make_taps(int in_size, int out_size, double scale)
{
    Taps taps;
    taps.first.resize(static_cast<std::size_t>(out_size));
    taps.weights.resize(static_cast<std::size_t>(out_size));
    // When shrinking, the filter widens to 1 / scale input samples so that no input pixel is
    // skipped; at half size it reaches two samples to each side. When enlarging it stays at one,
    // which is plain linear interpolation.
    const double support = scale < 1 ? 1 / scale : 1.0;
    for (int o = 0; o < out_size; ++o) {
        const double centre = (o + 0.5) / scale - 0.5;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
        const int hi = std::min(in_size - 1, static_cast<int>(std::ceil(centre + support)) - 1);
        auto& weights = taps.weights[static_cast<std::size_t>(o)];
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs(i - centre) / support);
            weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (weights.empty() || sum <= 0) {
            // Beyond the last sample: repeat the nearest one.
            const int nearest = std::clamp(static_cast<int>(std::lround(centre)), 0, in_size - 1);
            taps.first[static_cast<std::size_t>(o)] = nearest;
            weights.assign(1, 1.0f);
            continue;
        }
        // The weights are made to add up to 1, so a flat area keeps its level, also at the ends
        // where part of the triangle falls outside the input and is cut off.
        for (float& w : weights) {
            w = static_cast<float>(w / sum);
        }
        taps.first[static_cast<std::size_t>(o)] = lo;
    }
    return taps;
}

// Pixel (x, y) of the inner image lands at (x + border, y + border). Callers that map boxes back
// to the crop have to take the border off again, which they do through the origin they store.
GreyImage with_border(const GreyImage& inner, int border, std::uint8_t fill)
{
    GreyImage out;
    out.width = inner.width + 2 * border;
    out.height = inner.height + 2 * border;
    out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), fill);
    for (int y = 0; y < inner.height; ++y) {
        std::copy_n(inner.pixels.begin() + static_cast<std::ptrdiff_t>(y) * inner.width, inner.width,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>(y + border) * out.width + border);
    }
    return out;
}

}  // namespace

// Labels the ink by four-connectivity, so shapes that touch only at a corner stay apart. Any
// non-zero pixel is ink. A component's place in the result is also its number in `labels_out`,
// where background is -1; code that reorders or merges one must renumber the other.
std::vector<Component> find_components(const GreyImage& ink, std::vector<int>* labels_out)
{
    const int width = ink.width;
    const int height = ink.height;
    std::vector<int> labels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), -1);
    std::vector<int> parent;
    auto at = [width](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x); };
    // First pass: provisional labels from the already visited neighbours (left and above).
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (ink.pixels[at(x, y)] == 0) {
                continue;
            }
            int label = -1;
            const int neighbours[2][2] = {{x - 1, y}, {x, y - 1}};
            for (const auto& n : neighbours) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= width) {
                    continue;
                }
                const int other = labels[at(n[0], n[1])];
                if (other < 0) {
                    continue;
                }
                if (label < 0) {
                    label = find_root(parent, other);
                } else {
                    // The left and upper neighbours may carry different labels although the pixel
                    // joins them. In a "U" the arms start as labels 0 and 1; the bottom row
                    // reaches the right arm with 0 on the left and 1 above, and 1 is hung under 0.
                    const int a = find_root(parent, label);
                    const int b = find_root(parent, other);
                    if (a != b) {
                        parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
                        label = std::min(a, b);
                    }
                }
            }
            if (label < 0) {
                label = static_cast<int>(parent.size());
                parent.push_back(label);
            }
            labels[at(x, y)] = label;
        }
    }
    // Second pass: final labels in order of first appearance, with boxes, areas and the number of
    // runs across (pixels with no ink to their left) and down (none above).
    std::vector<int> final_label(parent.size(), -1);
    std::vector<Component> components;
    std::vector<std::array<int, 2>> runs;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The label is a reference, so the provisional number is replaced in place by the
            // final one. The run counts below therefore test the ink and not the neighbours'
            // labels, though neighbouring ink is always of the same component.
            int& label = labels[at(x, y)];
            if (label < 0) {
                continue;
            }
            const auto root = static_cast<std::size_t>(find_root(parent, label));
            if (final_label[root] < 0) {
                final_label[root] = static_cast<int>(components.size());
                // The area starts at 0 because the first pixel is counted below like the others.
                // The top needs no later update: rows are scanned downwards, so the first pixel
                // met lies in the component's top row.
                components.push_back(Component{Box{x, y, x + 1, y + 1}, 0, 0});
                runs.push_back({0, 0});
            }
            label = final_label[root];
            Component& c = components[static_cast<std::size_t>(label)];
            c.box.left = std::min(c.box.left, x);
            c.box.right = std::max(c.box.right, x + 1);
            c.box.bottom = std::max(c.box.bottom, y + 1);
            ++c.area;
            auto& counts = runs[static_cast<std::size_t>(label)];
            counts[0] += x == 0 || ink.pixels[at(x - 1, y)] == 0 ? 1 : 0;
            counts[1] += y == 0 || ink.pixels[at(x, y - 1)] == 0 ? 1 : 0;
        }
    }
    // The stroke width is the area over the larger run count. A bar 10 wide and 2 high has area
    // 20, 2 runs across and 10 down, so its stroke is 20 / 10 = 2; stood upright it gives the
    // same. A component's first pixel starts a run, so the divisor is at least 1.
    for (std::size_t i = 0; i < components.size(); ++i) {
        components[i].stroke = static_cast<double>(components[i].area) / std::max(runs[i][0], runs[i][1]);
    }
    if (labels_out != nullptr) {
        *labels_out = std::move(labels);
    }
    return components;
}

// Gives each component the median of its pixels, channel by channel, so the result may be a colour
// no single pixel has. Pixels are four bytes, blue, green and red first. Labels outside 0 to
// `count` - 1 are skipped, and a component without a labelled pixel comes out as 0, 0, 0.
std::vector<Colour> component_colours(const HudFrame& crop, const std::vector<int>& labels, std::size_t count)
{
    const int width = static_cast<int>(crop.width);
    const int height = static_cast<int>(crop.height);
    // Per component and channel, the inner pixels' levels, and all pixels' for those without any.
    std::vector<std::array<std::vector<std::uint8_t>, 3>> inner(count);
    std::vector<std::array<std::vector<std::uint8_t>, 3>> rim(count);
    auto label_at = [&](int x, int y) {
        return x < 0 || y < 0 || x >= width || y >= height
                   ? -1
                   : labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int label = label_at(x, y);
            if (label < 0 || static_cast<std::size_t>(label) >= count) {
                continue;
            }
            // A pixel is inner when its four neighbours belong to the same component. Rim pixels
            // are often blended with the surroundings and would pull the median away from the
            // text's real colour.
            const bool is_inner = label_at(x - 1, y) == label && label_at(x + 1, y) == label &&
                                  label_at(x, y - 1) == label && label_at(x, y + 1) == label;
            auto& levels = (is_inner ? inner : rim)[static_cast<std::size_t>(label)];
            const std::uint8_t* p =
                &crop.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
            for (std::size_t c = 0; c < 3; ++c) {
                levels[c].push_back(p[c]);
            }
        }
    }
    auto median = [](std::vector<std::uint8_t>& levels) {
        if (levels.empty()) {
            return 0;
        }
        // With an even number of levels this takes the upper of the two middle ones: the third
        // smallest of four. The vector is reordered, which does no harm as it is not read again.
        const auto middle = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
        std::nth_element(levels.begin(), middle, levels.end());
        return static_cast<int>(*middle);
    };
    std::vector<Colour> colours(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A straight stroke one or two pixels wide has no inner pixel, so its rim has to do. The
        // three channels are filled together, so looking at the first one is enough.
        auto& levels = inner[i][0].empty() ? rim[i] : inner[i];
        colours[i] = Colour{median(levels[0]), median(levels[1]), median(levels[2])};
    }
    return colours;
}

// Counts the cells in which both shapes have ink or both have none, so blank cells weigh as much
// as inked ones. Shapes without samples, or sampled on grids of different size, score 0 and never
// look alike.
double shape_agreement(const LineGlyph& a, const LineGlyph& b)
{
    if (a.shape.empty() || a.shape.size() != b.shape.size()) {
        return 0;
    }
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.shape.size(); ++i) {
        same += a.shape[i] == b.shape[i] ? 1 : 0;
    }
    return static_cast<double>(same) / static_cast<double>(a.shape.size());
}

// Each channel must agree by itself. The relation does not carry over a chain: at tolerance 24,
// reds of 200, 220 and 240 agree neighbour by neighbour, yet the ends are 40 apart. Code that
// links shapes in pairs has to check the whole group once more.
bool same_colour(const Colour& a, const Colour& b, int tolerance)
{
    return std::abs(a.blue - b.blue) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.red - b.red) <= tolerance;
}

// Asks whether `mark` is `fill` dimmed evenly in all channels. The ratio of the reds gives the
// factor: for a fill of blue 40, green 60, red 200 and a mark with red 150, k is 0.75, so green
// must be near 45 and blue near 30. A fill without red is refused first, as it would be the
// divisor.
bool darker_shade(const Colour& mark, const Colour& fill, int tolerance)
{
    if (fill.red <= 0 || mark.red > fill.red + tolerance) {
        return false;
    }
    const double k = std::min(1.0, static_cast<double>(mark.red) / fill.red);
    return k >= kDarkestShare && std::abs(mark.green - k * fill.green) <= tolerance &&
           std::abs(mark.blue - k * fill.blue) <= tolerance;
}

// Floods the background from the box's edge first; background that remains is enclosed. Ink of
// other components counts as background here. The flood moves in four directions only, so an
// outline whose pieces merely touch at a corner still closes its hole.
int count_holes(const Component& component, int label, const std::vector<int>& labels, int width, int min_area,
                std::vector<Counter>* counters)
{
    const Box& b = component.box;
    const int w = b.width();
    const int h = b.height();
    auto inside = [&](int x, int y) {
        return labels[static_cast<std::size_t>(b.top + y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(b.left + x)] == label;
    };
    // Background of the box that no path of background reaches from the box's edge.
    std::vector<char> reached(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x); };
    std::vector<std::pair<int, int>> stack;
    Box filled;
    double sum_x = 0;
    double sum_y = 0;
    // Besides returning the area, a flood leaves its box and coordinate sums in the shared
    // variables above, so they must be read before the next flood starts. A pixel is marked when
    // it is pushed, not when it is popped, so it enters the stack and the area once.
    auto flood = [&](int x0, int y0) {
        int area = 1;
        stack.assign(1, {x0, y0});
        reached[at(x0, y0)] = 1;
        filled = Box{x0, y0, x0 + 1, y0 + 1};
        sum_x = 0;
        sum_y = 0;
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            sum_x += x;
            sum_y += y;
            filled = Box{std::min(filled.left, x), std::min(filled.top, y), std::max(filled.right, x + 1),
                         std::max(filled.bottom, y + 1)};
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] >= 0 && n[1] >= 0 && n[0] < w && n[1] < h && reached[at(n[0], n[1])] == 0 &&
                    !inside(n[0], n[1])) {
                    reached[at(n[0], n[1])] = 1;
                    stack.emplace_back(n[0], n[1]);
                    ++area;
                }
            }
        }
        return area;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && !inside(x, y) && reached[at(x, y)] == 0) {
                flood(x, y);
            }
        }
    }
    int holes = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A hole smaller than `min_area` is still flooded and marked, so it is not met again,
            // but it is not counted. Pixels that are no hole give area 0, which is why `min_area`
            // has to be at least 1.
            if (const int area = !inside(x, y) && reached[at(x, y)] == 0 ? flood(x, y) : 0; area >= min_area) {
                ++holes;
                if (counters != nullptr) {
                    // The flood works in coordinates of the box, the counters are given in those
                    // of the image. Half a pixel is added because a pixel's centre lies there: a
                    // hole of the single column 3 has its centre at 3.5.
                    counters->push_back(Counter{
                        Box{b.left + filled.left, b.top + filled.top, b.left + filled.right, b.top + filled.bottom},
                        b.left + 0.5 + sum_x / area, b.top + 0.5 + sum_y / area});
                }
            }
        }
    }
    return holes;
}

// Tells diamonds, discs, triangles and crosshairs from digits by their holes and outer outline.
// Very small shapes are never called symbols: under five rows or four columns the row widths say
// too little.
bool symbol_shape(const Component& component, int label, const std::vector<int>& labels, int width)
{
    const Box& b = component.box;
    const int w = b.width();
    const int h = b.height();
    if (h < 5 || w < 4) {
        return false;
    }
    auto inside = [&](int x, int y) {
        return labels[static_cast<std::size_t>(b.top + y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(b.left + x)] == label;
    };
    const int holes = count_holes(component, label, labels, width, 1);
    // The digits have at most two holes, the "8", so three or more settle it before the outline is
    // measured.
    if (holes >= 3) {
        return true;
    }
    // The outer shape row by row: its span, and whether the row is one run of ink.
    std::vector<int> spans(static_cast<std::size_t>(h), 0);
    bool one_run_per_row = true;
    long filled = 0;
    for (int y = 0; y < h; ++y) {
        int first = -1;
        int last = -1;
        int count = 0;
        for (int x = 0; x < w; ++x) {
            if (inside(x, y)) {
                first = first < 0 ? x : first;
                last = x;
                ++count;
            }
        }
        // A component joined from stacked pieces can have a blank row between them. Such a broken
        // outline is not judged to be a symbol, so a digit that came apart stays a candidate for
        // the line.
        if (first < 0) {
            return false;
        }
        // The span runs from the first to the last inked column and includes gaps, so a hollow
        // diamond has the same spans as a solid one. `filled` adds up those spans, not the ink.
        spans[static_cast<std::size_t>(y)] = last - first + 1;
        filled += last - first + 1;
        one_run_per_row = one_run_per_row && count == last - first + 1;
    }
    const int widest = *std::max_element(spans.begin(), spans.end());
    const double aspect = static_cast<double>(w) / h;
    if (aspect < 0.6 || aspect > 1.7) {
        return false;
    }
    // Rows growing evenly to the widest and then shrinking evenly: the edges of a diamond, a
    // disc or a triangle. A digit's bars and bowls make jumps or a second widening. A small solid
    // disc's first and last rows are its caps, which widen faster (a bowl's caps are a digit's).
    const int step = std::max(2, widest / 5);
    // With 12 as the widest row, `step` is 2 and a solid shape's `cap_step` is 4. A disc with rows
    // of 4, 8, 10, 12, 12, 10, 8 and 4 passes: the changes of 4 are at its first and last rows
    // only, the others are at most 2.
    const int cap_step = holes == 0 ? std::max(step, widest / 3) : step;
    bool shrinking = false;
    for (std::size_t y = 1; y < spans.size(); ++y) {
        const int change = spans[y] - spans[y - 1];
        if (std::abs(change) > (y == 1 || y + 1 == spans.size() ? cap_step : step)) {
            return false;
        }
        // Changes of one pixel are taken as rounding and count as neither growing nor shrinking.
        // Once a row has shrunk by more, a later growth by more than one is a second widening, as
        // between the bowls of a "3", and ends the test.
        if (change < -1) {
            shrinking = true;
        } else if (change > 1 && shrinking) {
            return false;
        }
    }
    const int top = spans.front();
    const int bottom = spans.back();
    if (holes == 0) {
        // A solid symbol needs only one narrow end, so a triangle with its flat base passes; its
        // narrower end may be up to half the widest row. A gap in any row speaks against a solid
        // shape.
        return one_run_per_row && std::min(top, bottom) * 2 <= widest;
    }
    // One hole: a diamond's outline, narrow at both ends and half its box.
    const double fill = static_cast<double>(filled) / (static_cast<double>(w) * h);
    return holes == 1 && top * 3 <= widest && bottom * 3 <= widest && fill <= 0.62;
}

namespace {

// A digit or letter of the HUD: between an eighth and four fifths of the band's height, not much
// wider than tall, neither a hairline nor a solid slab or disc (a solid shape passes only as a
// narrow bar, an "I" or "1").
bool glyph_like(const Component& c, int width, int height)
{
    // A shape cut off by the band's edge is of unknown size, and scenery often runs out of the
    // band, so neither is taken for a glyph.
    if (touches_edge(c.box, width, height)) {
        return false;
    }
    const int w = c.box.width();
    const int h = c.box.height();
    const double fill = static_cast<double>(c.area) / (static_cast<double>(w) * h);
    const double aspect = static_cast<double>(w) / h;
    // In a band 40 pixels high a glyph is 6 to 32 pixels tall: an eighth would be 5, but the fixed
    // minimum of 6 is stricter there. In a band of 100 the eighth takes over and the range is 12
    // to 80.
    if (h < height / 8 || h < 6 || h > height * 4 / 5 || aspect > 2 || fill < 0.12) {
        return false;
    }
    if (fill > 0.9 && aspect > 0.45) {
        return false;
    }
    // A disc fills about 0.785 of its square box, just above the limit of 0.74, so round and
    // blocky shapes about as wide as tall fall out here.
    return !(fill > 0.74 && aspect > 0.8 && aspect < 1.25);
}

// A minus sign just left of the line: a short solid bar at the height of the glyphs' middle, as
// thick as their strokes.
bool minus_sign(const Component& c, const Box& line, int glyph_height, double glyph_stroke)
{
    const Box& b = c.box;
    // The bar may be thicker or thinner than the glyphs' strokes, within limits. For a glyph
    // stroke of 3 it must lie between 0.8 and 6.4; the added 1 gives strokes of one or two pixels
    // some room for rounding.
    if (c.stroke > glyph_stroke * 1.8 + 1 || c.stroke * 2.5 + 1 < glyph_stroke) {
        return false;
    }
    const double fill = static_cast<double>(c.area) / (static_cast<double>(b.width()) * b.height());
    const int centre_y2 = b.top + b.bottom;  // twice the centre, to stay in integers
    // For glyphs 20 high, the bar is 4 to 24 wide and at most 6 high, ends no more than 10 pixels
    // before the line, and has its centre at least 5 pixels inside the line's top and bottom. An
    // underline or a mark above the text fails the last test.
    return b.right <= line.left && (line.left - b.right) * 2 <= glyph_height && b.height() * 3 <= glyph_height &&
           b.width() * 5 >= glyph_height && b.width() <= glyph_height * 6 / 5 && b.width() > b.height() &&
           fill >= 0.6 && centre_y2 >= 2 * line.top + glyph_height / 2 && centre_y2 <= 2 * line.bottom - glyph_height / 2;
}

}  // namespace

// Links glyph-like shapes into runs, picks the best run, drops shapes of another colour and adds a
// minus sign. The result is in order of component index, not from left to right, so callers that
// need reading order sort it again. Colours are used only when there is one per component, and
// `symbols` may be null.
std::vector<std::size_t> text_line_components(const std::vector<Component>& components, int width, int height,
                                              bool whole_line, LineColours colours, const std::vector<char>* symbols)
{
    auto symbol = [symbols](std::size_t i) { return symbols != nullptr && i < symbols->size() && (*symbols)[i] != 0; };
    const bool by_colour = colours.colours != nullptr && colours.colours->size() == components.size();
    auto colour_of = [&](std::size_t i) { return (*colours.colours)[i]; };
    auto alike = [&](std::size_t a, std::size_t b) {
        return !by_colour || same_colour(colour_of(a), colour_of(b), colours.tolerance);
    };
    std::vector<std::size_t> glyphs;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (glyph_like(components[i], width, height) && !symbol(i)) {
            glyphs.push_back(i);
        }
    }
    if (glyphs.empty()) {
        return {};
    }
    std::sort(glyphs.begin(), glyphs.end(),
              [&](std::size_t a, std::size_t b) { return components[a].box.left < components[b].box.left; });

    // Runs: neighbours of similar height, overlapping vertically, at most about a glyph apart.
    std::vector<int> run_of(glyphs.size());
    std::iota(run_of.begin(), run_of.end(), 0);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Box& a = components[glyphs[i]].box;
        for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
            const Box& b = components[glyphs[j]].box;
            const int tallest = std::max(a.height(), b.height());
            // With glyphs 20 high the gap may be up to 24 pixels. The loop goes on instead of
            // stopping at the first wide gap because the limit grows with the taller of the two: a
            // taller shape further right may still be near enough.
            if (b.left - a.right > tallest * 6 / 5) {
                continue;
            }
            const double ratio = static_cast<double>(std::min(a.height(), b.height())) / tallest;
            // Both the heights and the shared rows must agree to 60 percent. For glyphs 20 high a
            // partner of 12 still passes, a partner of 11 does not, which keeps small marks out of
            // the run.
            if (ratio < 0.6 || vertical_overlap(a, b) < 0.6 || !alike(glyphs[i], glyphs[j])) {
                continue;
            }
            const int ra = find_root(run_of, static_cast<int>(i));
            const int rb = find_root(run_of, static_cast<int>(j));
            run_of[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
        }
    }
    // The run with the most glyphs is the text; on a tie the one further right, where the HUD's
    // number is.
    std::vector<int> size(glyphs.size(), 0);
    std::vector<int> right(glyphs.size(), 0);
    // Counts and right ends are gathered at the root of each run; entries that are no root stay 0.
    // Index 0 is always a root, because roots are the smallest index of their run, so it is a
    // valid first candidate below.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto root = static_cast<std::size_t>(find_root(run_of, static_cast<int>(i)));
        ++size[root];
        right[root] = std::max(right[root], components[glyphs[i]].box.right);
    }
    std::size_t best = 0;
    for (std::size_t r = 0; r < glyphs.size(); ++r) {
        if (size[r] > size[best] || (size[r] == size[best] && right[r] > right[best])) {
            best = r;
        }
    }
    std::vector<std::size_t> kept;
    // The box starts inside out, with left and top at their largest and right and bottom at 0, so
    // the first glyph sets all four sides. The same start is used for the other boxes gathered in
    // this way.
    Box line{width, height, 0, 0};
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (static_cast<std::size_t>(find_root(run_of, static_cast<int>(i))) != best) {
            continue;
        }
        const Box& b = components[glyphs[i]].box;
        line = Box{std::min(line.left, b.left), std::min(line.top, b.top), std::max(line.right, b.right),
                   std::max(line.bottom, b.bottom)};
        kept.push_back(glyphs[i]);
    }
    // Takes in further runs on the same rows, such as words set apart by wide blanks. For a run 20
    // high, heights of 12 to 27 are accepted. The comparison uses the copy `run`, and the line's
    // top and bottom stay as they were, so an added glyph cannot open the way for others.
    if (whole_line) {
        const Box run = line;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const Box& b = components[glyphs[i]].box;
            if (static_cast<std::size_t>(find_root(run_of, static_cast<int>(i))) != best &&
                vertical_overlap(run, b) >= 0.6 && b.height() * 5 >= run.height() * 3 &&
                b.height() <= run.height() * 5 / 4 + 2) {
                kept.push_back(glyphs[i]);
                line = Box{std::min(line.left, b.left), line.top, std::max(line.right, b.right), line.bottom};
            }
        }
        std::sort(kept.begin(), kept.end(),
                  [&](std::size_t a, std::size_t b) { return components[a].box.left < components[b].box.left; });
    }
    // The line's colour: the median of its glyphs' colours, channel by channel. A glyph of
    // another shade joined the run through a neighbour in between; it is scenery.
    Colour line_colour;
    if (by_colour) {
        std::array<std::vector<int>, 3> levels;
        for (const std::size_t i : kept) {
            levels[0].push_back(colour_of(i).blue);
            levels[1].push_back(colour_of(i).green);
            levels[2].push_back(colour_of(i).red);
        }
        for (auto& channel : levels) {
            std::nth_element(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(channel.size() / 2),
                             channel.end());
        }
        line_colour = Colour{levels[0][levels[0].size() / 2], levels[1][levels[1].size() / 2],
                             levels[2][levels[2].size() / 2]};
        // Comparing with the median breaks chains of slightly different shades. The median is
        // taken per channel and may mix several glyphs, so it can happen that no glyph is near it;
        // then there is no line.
        std::erase_if(kept, [&](std::size_t i) { return !same_colour(colour_of(i), line_colour, colours.tolerance); });
        if (kept.empty()) {
            return {};
        }
        // The dropped shapes may have stretched the box. It is measured again because the search
        // for the minus sign depends on where the line really begins.
        line = Box{width, height, 0, 0};
        for (const std::size_t i : kept) {
            const Box& b = components[i].box;
            line = Box{std::min(line.left, b.left), std::min(line.top, b.top), std::max(line.right, b.right),
                       std::max(line.bottom, b.bottom)};
        }
    }
    std::sort(kept.begin(), kept.end(),
              [&](std::size_t a, std::size_t b) { return components[a].box.left < components[b].box.left; });
    // The run's first glyph is a digit (or the label alone); its height is the digits' height.
    const int glyph_height = components[kept.front()].box.height();
    // The median stroke is used so that one blurred or joined glyph does not shift what counts as
    // a fitting thickness for the minus sign.
    std::vector<double> strokes;
    for (const std::size_t i : kept) {
        strokes.push_back(components[i].stroke);
    }
    std::nth_element(strokes.begin(), strokes.begin() + static_cast<std::ptrdiff_t>(strokes.size() / 2), strokes.end());
    const double glyph_stroke = strokes[strokes.size() / 2];
    for (std::size_t i = 0; i < components.size(); ++i) {
        // A bar one or two rows high has no inner pixel, so its colour comes from the rim, where
        // it may be mixed with the dark outline; that is why such a bar may be a darker shade of
        // the line's colour. A glyph already kept cannot be added twice, as a sign must end at or
        // before the line's left edge.
        if (minus_sign(components[i], line, glyph_height, glyph_stroke) &&
            (!by_colour || same_colour(colour_of(i), line_colour, colours.tolerance) ||
             (components[i].box.height() <= 2 && darker_shade(colour_of(i), line_colour, colours.tolerance)))) {
            kept.push_back(i);
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Scales in two steps, across and then down, which costs far fewer products than a full
// two-dimensional filter. Each side is rounded to whole pixels and never falls below 1, so the
// true factors can differ slightly from `scale`: 33 columns at 0.7 become 23, a factor of 0.697.
// The source needs at least one row and one column.
GreyImage resample(const GreyImage& source, double scale)
{
    GreyImage out;
    out.width = std::max(1, static_cast<int>(std::lround(source.width * scale)));
    out.height = std::max(1, static_cast<int>(std::lround(source.height * scale)));
    const Taps across = make_taps(source.width, out.width, static_cast<double>(out.width) / source.width);
    const Taps down = make_taps(source.height, out.height, static_cast<double>(out.height) / source.height);
    // The result of the first step is kept as floating point, so levels are rounded once, at the
    // very end, and not twice.
    std::vector<float> rows(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(source.height));
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.pixels.data() + static_cast<std::ptrdiff_t>(y) * source.width;
        for (int x = 0; x < out.width; ++x) {
            const auto& weights = across.weights[static_cast<std::size_t>(x)];
            const int first = across.first[static_cast<std::size_t>(x)];
            float sum = 0;
            for (std::size_t k = 0; k < weights.size(); ++k) {
                sum += weights[k] * in[first + static_cast<int>(k)];
            }
            rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] = sum;
        }
    }
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const auto& weights = down.weights[static_cast<std::size_t>(y)];
        const int first = down.first[static_cast<std::size_t>(y)];
        for (int x = 0; x < out.width; ++x) {
            float sum = 0;
            for (std::size_t k = 0; k < weights.size(); ++k) {
                sum += weights[k] * rows[static_cast<std::size_t>(first + static_cast<int>(k)) * static_cast<std::size_t>(out.width) +
                                         static_cast<std::size_t>(x)];
            }
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
    return out;
}

namespace {

// A thin glyph whose antialiased middle fell below the colour rule comes apart into an upper and
// a lower piece ("3" and "8" in a light font): joins pieces stacked right above one another, of
// one colour, into one component, relabelling their pixels; so are pieces touching at a corner.
void join_stacked_pieces(std::vector<Component>& components, std::vector<int>& labels, std::vector<Colour>& colours,
                         int tolerance, int height)
{
    const std::size_t count = components.size();
    std::vector<int> parent(count);
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i) {
        // Specks of fewer than four pixels or three rows do not take part in stacking; otherwise
        // noise above or below a digit would be made part of it.
        if (components[i].area >= 4 && components[i].box.height() >= 3) {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return components[a].box.left < components[b].box.left; });
    bool joined = false;
    for (std::size_t m = 0; m < order.size(); ++m) {
        const Box& a = components[order[m]].box;
        // The pieces are sorted by their left edge, so the first one starting at or beyond the
        // right edge of `a` ends the search: none after it can share a column with `a`.
        for (std::size_t n = m + 1; n < order.size() && components[order[n]].box.left < a.right; ++n) {
            const Box& b = components[order[n]].box;
            const int overlap = std::min(a.right, b.right) - std::max(a.left, b.left);
            const Box& upper = a.top <= b.top ? a : b;
            const Box& lower = a.top <= b.top ? b : a;
            const int gap = lower.top - upper.bottom;
            const int whole = lower.bottom - upper.top;
            // The pieces must share 60 percent of the narrower one's width and must not overlap in
            // height. Rows 10 to 19 above rows 21 to 31 leave a gap of 2 in a whole of 21, where 3
            // is allowed. The whole may not be taller than a glyph can be, or the joined shape
            // would be dropped later.
            if (overlap * 5 < std::min(a.width(), b.width()) * 3 || gap < 0 || gap > std::max(2, whole / 6) ||
                whole > height * 4 / 5 || !same_colour(colours[order[m]], colours[order[n]], tolerance)) {
                continue;
            }
            const int ra = find_root(parent, static_cast<int>(order[m]));
            const int rb = find_root(parent, static_cast<int>(order[n]));
            if (ra != rb) {
                parent[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
                joined = true;
            }
        }
    }
    // Pieces touching only at a corner, of one colour, that make a shape no bigger than a glyph:
    // the diagonal steps of a pixel font's glyphs ("2", "3", "7" drawn in square cells) part
    // them into pieces under four-connectivity.
    std::vector<Box> merged(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto root = static_cast<std::size_t>(find_root(parent, static_cast<int>(i)));
        const Box& b = components[i].box;
        Box& m = merged[root];
        // A width of 0 marks a root whose box is not set yet, as a component is at least one pixel
        // wide. The boxes are those of the shapes joined so far, and the corner step below keeps
        // them up to date.
        m = m.width() == 0 ? b
                           : Box{std::min(m.left, b.left), std::min(m.top, b.top), std::max(m.right, b.right),
                                 std::max(m.bottom, b.bottom)};
    }
    const int width = height > 0 ? static_cast<int>(labels.size()) / height : 0;
    auto label_at = [&](int x, int y) {
        return labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    };
    // Each pixel is compared with the two diagonal neighbours in the row below, which covers each
    // diagonal pair once. The last row has none below it.
    for (int y = 0; y + 1 < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int a = label_at(x, y);
            if (a < 0) {
                continue;
            }
            for (const int dx : {-1, 1}) {
                const int nx = x + dx;
                if (nx < 0 || nx >= width) {
                    continue;
                }
                const int b = label_at(nx, y + 1);
                if (b < 0 || b == a || label_at(nx, y) >= 0 || label_at(x, y + 1) >= 0 ||
                    !same_colour(colours[static_cast<std::size_t>(a)], colours[static_cast<std::size_t>(b)], tolerance)) {
                    continue;
                }
                const int ra = find_root(parent, a);
                const int rb = find_root(parent, b);
                if (ra == rb) {
                    continue;
                }
                const Box& p = merged[static_cast<std::size_t>(ra)];
                const Box& q = merged[static_cast<std::size_t>(rb)];
                const Box both{std::min(p.left, q.left), std::min(p.top, q.top), std::max(p.right, q.right),
                               std::max(p.bottom, q.bottom)};
                // The size is tested on the box of the whole joined shape, not of the two pieces
                // that touch, so a chain of small pieces cannot grow beyond a glyph. At a height
                // of 20 the shape may be at most 26 wide.
                if (both.height() > height * 4 / 5 || both.width() * 10 > both.height() * 13) {
                    continue;
                }
                const int low = std::min(ra, rb);
                parent[static_cast<std::size_t>(std::max(ra, rb))] = low;
                merged[static_cast<std::size_t>(low)] = both;
                joined = true;
            }
        }
    }
    // Without a join the components, labels and colours are left as they are, and their numbers
    // stay valid.
    if (!joined) {
        return;
    }
    std::vector<int> renumber(count, -1);
    std::vector<Component> out;
    std::vector<Colour> out_colours;
    std::vector<double> stroke_sum;
    for (std::size_t i = 0; i < count; ++i) {
        const auto root = static_cast<std::size_t>(find_root(parent, static_cast<int>(i)));
        // A root is the smallest index of its set, so it is reached before its other pieces and
        // the new numbers keep the old order. The joined shape takes the root's colour; it is not
        // worked out again from the pixels.
        if (renumber[root] < 0) {
            renumber[root] = static_cast<int>(out.size());
            out.push_back(Component{components[i].box, 0, 0});
            out_colours.push_back(colours[root]);
            stroke_sum.push_back(0);
        }
        const auto to = static_cast<std::size_t>(renumber[root]);
        renumber[i] = renumber[root];
        Box& box = out[to].box;
        const Box& b = components[i].box;
        box = Box{std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
                  std::max(box.bottom, b.bottom)};
        out[to].area += components[i].area;
        // The joined stroke is the mean of the pieces' strokes weighted by area. Pieces of 30
        // pixels with stroke 2 and 10 pixels with stroke 4 give (60 + 40) / 40 = 2.5.
        stroke_sum[to] += components[i].stroke * components[i].area;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].stroke = stroke_sum[i] / out[i].area;
    }
    // The labels must be renumbered together with the components, because later steps find a
    // component's pixels by its index.
    for (int& label : labels) {
        if (label >= 0) {
            label = renumber[static_cast<std::size_t>(label)];
        }
    }
    components = std::move(out);
    colours = std::move(out_colours);
}

// Whether a component has the HUD's dark outline around it: the red of the pixels up to two
// away from it is well below its own. Red scenery has none; its surroundings are as red as the
// scenery around them.
bool outlined(const Component& component, int label, const std::vector<int>& labels, const HudFrame& crop,
              const Colour& colour)
{
    const int width = static_cast<int>(crop.width);
    const int height = static_cast<int>(crop.height);
    const Box& b = component.box;
    auto label_at = [&](int x, int y) {
        return labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    };
    std::vector<int> reds;
    // Only the box widened by two pixels needs a look, as nothing farther out can be within two
    // pixels of the shape. Pixels of other components in that ring are counted too, so
    // neighbouring red scenery raises the median.
    for (int y = std::max(0, b.top - 2); y < std::min(height, b.bottom + 2); ++y) {
        for (int x = std::max(0, b.left - 2); x < std::min(width, b.right + 2); ++x) {
            if (label_at(x, y) == label) {
                continue;
            }
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy) {
                for (int dx = -2; dx <= 2 && !near; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < width && ny < height && label_at(nx, ny) == label;
                }
            }
            if (near) {
                reds.push_back(crop.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                            static_cast<std::size_t>(x)) * 4 + 2]);
            }
        }
    }
    if (reds.empty()) {
        return false;
    }
    std::nth_element(reds.begin(), reds.begin() + static_cast<std::ptrdiff_t>(reds.size() / 2), reds.end());
    // The surroundings' median red must be below 60 percent of the shape's own: for a shape with
    // red 200 it has to be under 120. The median lets part of the ring be bright, for instance
    // where a neighbouring glyph stands close.
    return reds[reds.size() / 2] * 10 < colour.red * 6;
}

// How much of a pixel is the text's fill colour, 0 to 255: 255 at the colour itself, falling
// linearly to 0 as the pixel's farthest channel departs from it by the colour's own red level. A
// glyph's edge blurred into its dark outline gets the share of fill it holds.
std::uint8_t fill_share(const std::uint8_t* pixel, const Colour& fill)
{
    // With a fill of red 200, a pixel that differs only by having red 120 is 80 away; 80 * 255 /
    // 200 is 102, which leaves a share of 153. The divisor is held at 1 or more for a fill without
    // red.
    const int away = std::max({std::abs(pixel[0] - fill.blue), std::abs(pixel[1] - fill.green),
                               std::abs(pixel[2] - fill.red)});
    const int scale = std::max(1, fill.red);
    return static_cast<std::uint8_t>(255 - std::min(255, away * 255 / scale));
}

// How one line is to be prepared. The callers fill it by position, so a new field belongs at the
// end, and changing the order changes what they pass.
struct LineSource {
    // How many shapes to leave off at the right end of the line, which is how a label behind the
    // number is removed.
    std::size_t drop_last = 0;
    bool whole_line = false;
    const HudFrame* crop = nullptr;
    int colour_tolerance = 0;
    // Takes effect only when the shapes' colours are known; otherwise the line is drawn in plain
    // black and white.
    bool shaded = false;
    // The red text: symbols are left out, and the prepared image tells the shapes it was drawn
    // from (their checks cost time the light text's reading does not need).
    bool describe = false;
    // The ink before its gaps were closed: only its pixels tell a shape's colour (a closed gap
    // holds the crop's colour between dots).
    const GreyImage* unclosed = nullptr;
};

// Finds the components, joins broken ones, marks symbols, picks the text line and draws it scaled
// on a white page; with `describe` it then measures the shapes and the ink around them. Component
// indices tie the labels, colours, symbols and keep flags together, so the joining, which
// renumbers, has to come before the rest. Nothing is returned when no line remains or a lone shape
// lacks an outline.
std::optional<PreparedImage> prepare_line(const GreyImage& ink, int glyph_height, int border, const LineSource& source)
{
    const std::size_t drop_last = source.drop_last;
    const HudFrame* crop = source.crop;
    const int colour_tolerance = source.colour_tolerance;
    const int width = ink.width;
    const int height = ink.height;
    std::vector<int> labels;
    auto components = find_components(ink, &labels);
    std::vector<Colour> colours;
    LineColours line_colours;
    // The crop's colours are used only when it has the size of the ink and holds all its pixels,
    // since labels and crop are read at the same index. Otherwise `line_colours` stays empty and
    // the later steps go by shape alone, without joining broken glyphs.
    if (crop != nullptr && colour_tolerance > 0 && static_cast<int>(crop->width) == width &&
        static_cast<int>(crop->height) == height &&
        crop->pixels.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        if (source.unclosed != nullptr) {
            // Pixels added by closing are hidden from the colour measurement in a copy. The labels
            // themselves keep them, so they remain part of the glyphs that are drawn.
            std::vector<int> inked = labels;
            for (std::size_t i = 0; i < inked.size(); ++i) {
                inked[i] = source.unclosed->pixels[i] != 0 ? inked[i] : -1;
            }
            colours = component_colours(*crop, inked, components.size());
        } else {
            colours = component_colours(*crop, labels, components.size());
        }
        join_stacked_pieces(components, labels, colours, colour_tolerance, height);
        line_colours = LineColours{&colours, colour_tolerance};
    }
    // Symbols beside the number (a diamond, a disc, a crosshair) are no glyphs, whatever the
    // engine would read them as.
    std::vector<char> symbols(components.size(), 0);
    for (std::size_t i = 0; source.describe && i < components.size(); ++i) {
        if (glyph_like(components[i], width, height)) {
            symbols[i] = symbol_shape(components[i], static_cast<int>(i), labels, width) ? 1 : 0;
            continue;
        }
        // Discs and diamonds too solid to pass for a glyph are symbols all the same, not ink the
        // line left out; shapes with counters among those are digits joined to scenery.
        const Box& b = components[i].box;
        // These are the same limits of 0.6 to 1.7 for width over height that the symbol test
        // applies, checked first so that the flood for holes runs only on shapes that can pass.
        if (b.height() <= height * 4 / 5 && b.width() * 5 >= b.height() * 3 && b.width() * 10 <= b.height() * 17 &&
            count_holes(components[i], static_cast<int>(i), labels, width, 1) == 0) {
            symbols[i] = symbol_shape(components[i], static_cast<int>(i), labels, width) ? 1 : 0;
        }
    }
    auto kept = text_line_components(components, width, height, source.whole_line, line_colours, &symbols);
    // Covers an empty line as well: with nothing to drop, a count of 0 is still not above 0. After
    // this, at least one shape is left when the last ones are dropped.
    if (kept.size() <= drop_last) {
        return std::nullopt;
    }
    if (kept.size() == 1 && line_colours.colours != nullptr &&
        !outlined(components[kept.front()], static_cast<int>(kept.front()), labels, *crop, colours[kept.front()])) {
        // One shape alone is the weakest evidence of text: a lone red blob of scenery reads as
        // "1" or "4". It counts only with the outline the HUD draws around its glyphs.
        return std::nullopt;
    }
    if (drop_last > 0) {
        // The line came in order of component index, so it has to be sorted by position before the
        // right-most shapes can be cut off the end.
        std::sort(kept.begin(), kept.end(),
                  [&](std::size_t a, std::size_t b) { return components[a].box.left < components[b].box.left; });
        kept.resize(kept.size() - drop_last);
    }
    std::vector<char> keep(components.size(), 0);
    Box area{width, height, 0, 0};
    std::vector<int> heights;
    for (const std::size_t i : kept) {
        keep[i] = 1;
        heights.push_back(components[i].box.height());
    }
    std::sort(heights.begin(), heights.end());
    const int line_glyph = heights.back();  // the digits; marks beside them are shorter

    // A minus sign (the left-most mark, much shorter than the digits) more than a thin space away
    // from the first digit moves up to it: monospaced fonts leave a gap the engine takes for a
    // space, and "- 466" is read as two words.
    std::sort(kept.begin(), kept.end(),
              [&](std::size_t a, std::size_t b) { return components[a].box.left < components[b].box.left; });
    int moved = -1;
    int shift = 0;
    // A mark counts as a sign to move when it is at most a third of the tallest glyph's height.
    // With glyphs 24 high and a gap of 10, the thin space is 4 and the sign moves 6 pixels to the
    // right.
    if (kept.size() >= 2 && components[kept[0]].box.height() * 3 <= line_glyph) {
        const int gap = components[kept[1]].box.left - components[kept[0]].box.right;
        const int thin_space = std::max(1, line_glyph / 6);
        if (gap > thin_space) {
            moved = static_cast<int>(kept[0]);
            shift = gap - thin_space;
        }
    }
    for (const std::size_t i : kept) {
        // The box is copied, so the component keeps its true place. Only the drawn area uses the
        // shifted one and therefore starts at the sign's new position, without the wide blank.
        Box b = components[i].box;
        if (static_cast<int>(i) == moved) {
            b.left += shift;
            b.right += shift;
        }
        area = Box{std::min(area.left, b.left), std::min(area.top, b.top), std::max(area.right, b.right),
                   std::max(area.bottom, b.bottom)};
    }

    // Dark glyphs on a white page, cut to the text line. Shaded, each pixel of the line that no
    // other shape claims is as dark as it holds the glyphs' fill colour.
    std::optional<Colour> fill;
    // The largest shape gives the fill colour, as it is the one most likely to have inner pixels
    // unmixed with the outline.
    if (source.shaded && line_colours.colours != nullptr) {
        const auto largest = std::max_element(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
            return components[a].area < components[b].area;
        });
        fill = colours[*largest];
    }
    GreyImage cut{area.width(), area.height(),
                  std::vector<std::uint8_t>(static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height()), 255)};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const int label = labels[at];
            const bool kept_glyph = label >= 0 && keep[static_cast<std::size_t>(label)] != 0 && label != moved;
            std::uint8_t& out = cut.pixels[static_cast<std::size_t>(y - area.top) * static_cast<std::size_t>(area.width()) +
                                           static_cast<std::size_t>(x - area.left)];
            // In the shaded drawing unlabelled pixels take part too, which brings back faint edges
            // the colour rule had left out. Pixels of shapes outside the line stay white in both
            // drawings, and so does the old place of a moved sign.
            if (fill && (label < 0 || kept_glyph)) {
                out = static_cast<std::uint8_t>(255 - fill_share(&crop->pixels[at * 4], *fill));
            } else if (kept_glyph) {
                out = 0;
            }
        }
    }
    // The moved sign is drawn at its new place in full black, also in the shaded drawing. Only its
    // own pixels are copied, so the rest of its box does not cover what is already there.
    if (moved >= 0) {
        const Box& b = components[static_cast<std::size_t>(moved)].box;
        for (int y = b.top; y < b.bottom; ++y) {
            for (int x = b.left; x < b.right; ++x) {
                if (labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] == moved) {
                    cut.pixels[static_cast<std::size_t>(y - area.top) * static_cast<std::size_t>(area.width()) +
                               static_cast<std::size_t>(x + shift - area.left)] = 0;
                }
            }
        }
    }
    PreparedImage out;
    // The scale is set by the tallest glyph, so that one comes out at about `glyph_height`: digits
    // 13 high with a target of 26 are doubled.
    GreyImage scaled = resample(cut, static_cast<double>(glyph_height) / line_glyph);
    // The resampled size is rounded: use the true factors so boxes map back exactly.
    out.scale_x = static_cast<double>(scaled.width) / cut.width;
    out.scale_y = static_cast<double>(scaled.height) / cut.height;
    out.image = with_border(scaled, border, 255);
    // The origin is chosen so that a column of the prepared image, divided by `scale_x` and added
    // to it, gives a column of the mask. With the area starting at 50, a border of 12 and a scale
    // of 2 the origin is 44, and column 12 maps to 44 + 6 = 50.
    out.origin_x = area.left - border / out.scale_x;
    out.origin_y = area.top - border / out.scale_y;
    if (moved >= 0) {
        // The sign was drawn `shift` pixels to the right of where it stands in the mask. Both
        // numbers are kept so that a word's box reaching into this part can be set back.
        out.moved_until = components[static_cast<std::size_t>(moved)].box.right + shift;
        out.moved_by = shift;
    }
    if (!source.describe) {
        return out;
    }
    // The shapes drawn, and how much red ink around them is none of theirs.
    Box line_box{width, height, 0, 0};
    // The shapes are described from left to right, the order left by the last sort, with their
    // true boxes: a moved sign is given at its place in the mask.
    for (const std::size_t i : kept) {
        const Box& b = components[i].box;
        LineGlyph glyph;
        glyph.box = b;
        glyph.mark = b.height() * 3 <= line_glyph;
        std::vector<Counter> counters;
        // The smallest hole that counts grows with the square of the height: 11 pixels for a glyph
        // 26 high, 2 for one 10 high. Tiny gaps inside a thick stroke are thus not taken for the
        // counter of a digit.
        glyph.holes = count_holes(components[i], static_cast<int>(i), labels, width,
                                  std::max(2, b.height() * b.height() / 60), &counters);
        if (counters.size() == 1) {
            glyph.counter = counters[0].box;
        }
        if (counters.size() == 2) {
            const Box& first = counters[0].box;
            const Box& second = counters[1].box;
            const int overlap = std::min(first.bottom, second.bottom) - std::max(first.top, second.top);
            // The counters lie side by side when they share more than a tenth of the glyph's
            // height in rows. Those of an "8" lie one above the other and share hardly any, while
            // two round digits run together have theirs abreast.
            glyph.counters_abreast = overlap * 10 > b.height();
            const double sideways = std::abs(counters[0].centre_x - counters[1].centre_x);
            const double down = std::abs(counters[0].centre_y - counters[1].centre_y);
            // With the centres 12 rows apart, a sideways distance of more than 2 counts as aslant.
            glyph.counters_aslant = sideways * 6 > down;
        }
        glyph.shape.resize(static_cast<std::size_t>(kShapeColumns * kShapeRows));
        for (int gy = 0; gy < kShapeRows; ++gy) {
            // Each cell is sampled at its centre. The odd numerator stays below twice the number
            // of cells, so the sample always falls inside the box, even when the glyph has fewer
            // pixels than the grid has cells; some pixels are then read more than once.
            const int y = b.top + (2 * gy + 1) * b.height() / (2 * kShapeRows);
            for (int gx = 0; gx < kShapeColumns; ++gx) {
                const int x = b.left + (2 * gx + 1) * b.width() / (2 * kShapeColumns);
                glyph.shape[static_cast<std::size_t>(gy * kShapeColumns + gx)] =
                    labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] ==
                            static_cast<int>(i)
                        ? 1
                        : 0;
            }
        }
        glyph.outlined = line_colours.colours != nullptr &&
                         outlined(components[i], static_cast<int>(i), labels, *crop, colours[i]);
        out.glyphs.push_back(glyph);
        line_box = Box{std::min(line_box.left, b.left), std::min(line_box.top, b.top),
                       std::max(line_box.right, b.right), std::max(line_box.bottom, b.bottom)};
    }
    // The surroundings reach half a glyph height to the sides and a quarter above and below,
    // clipped to the image.
    const Box around{std::max(0, line_box.left - line_glyph / 2), std::max(0, line_box.top - line_glyph / 4),
                     std::min(width, line_box.right + line_glyph / 2), std::min(height, line_box.bottom + line_glyph / 4)};
    long ink_around = 0;
    long scenery_around = 0;
    for (int y = around.top; y < around.bottom; ++y) {
        for (int x = around.left; x < around.right; ++x) {
            const int label = labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            if (label >= 0) {
                ++ink_around;
                scenery_around += keep[static_cast<std::size_t>(label)] != 0 ? 0 : 1;
            }
        }
    }
    // Symbols count as scenery here, as only the shapes drawn are left out. With 300 inked pixels
    // of which 75 are not the line's, the share is 0.25.
    out.scenery_share = ink_around > 0 ? static_cast<double>(scenery_around) / static_cast<double>(ink_around) : 0.0;
    double glyph_area = 0;
    for (const std::size_t i : kept) {
        glyph_area = std::max(glyph_area, static_cast<double>(components[i].area));
    }
    // Pieces only: shapes no bigger than a glyph, in the glyphs' colour when it is known (red
    // scenery is larger, or of another shade).
    std::size_t largest = kept.front();
    for (const std::size_t i : kept) {
        largest = components[i].area > components[largest].area ? i : largest;
    }
    std::vector<char> piece(components.size(), 0);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Box& b = components[i].box;
        // With glyphs 20 high a piece is at most 24 pixels in either direction. Its area may not
        // exceed that of the largest shape drawn, which serves as the measure for the ink shares
        // below as well.
        piece[i] = keep[i] == 0 && symbols[i] == 0 && components[i].area <= components[largest].area &&
                           b.height() * 5 <= line_glyph * 6 && b.width() * 5 <= line_glyph * 6 &&
                           (line_colours.colours == nullptr || same_colour(colours[i], colours[largest], colour_tolerance))
                       ? 1
                       : 0;
    }
    // Ink on the line's rows from column `from` to `to` that no shape drawn, symbol or sign holds,
    // in shapes larger than a glyph (`larger`) or no larger, of the glyphs' colour when it is
    // known, as a share of the largest glyph's area.
    auto loose_ink = [&](int from, int to, bool larger) {
        long found = 0;
        for (int y = line_box.top; y < line_box.bottom; ++y) {
            for (int x = std::max(0, from); x < std::min(width, to); ++x) {
                const std::size_t at =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                const int label = labels[at];
                if (label < 0 || keep[static_cast<std::size_t>(label)] != 0 ||
                    symbols[static_cast<std::size_t>(label)] != 0) {
                    continue;
                }
                const Box& b = components[static_cast<std::size_t>(label)].box;
                // Compares the size class with the one asked for, so a single loop serves both
                // questions. For glyphs 20 high a shape is larger when it is over 24 tall or over
                // 25 wide.
                if ((b.height() * 5 > line_glyph * 6 || b.width() * 4 > line_glyph * 5) != larger) {
                    continue;
                }
                if (line_colours.colours != nullptr) {
                    const std::uint8_t* p = &crop->pixels[at * 4];
                    // The pixel's own colour is compared and not that of its shape: a digit joined
                    // to scenery shares one median with it, which need not be the digit's colour.
                    if (!same_colour(Colour{p[0], p[1], p[2]}, colours[largest], colour_tolerance)) {
                        continue;
                    }
                }
                ++found;
            }
        }
        // A share of 1 means as much loose ink as the largest glyph holds; several lost shapes can
        // bring it above 1.
        return static_cast<double>(found) / std::max(1, components[largest].area);
    };
    // Pieces no larger than a glyph from a glyph height before the line to its end: a digit the
    // line left out (scenery is larger).
    out.left_out_ink = loose_ink(line_box.left - line_glyph, line_box.right, false);
    // Next to the line's ends, ink of the glyphs' colour in shapes larger than a glyph: a first
    // or last digit, or a sign, joined to scenery of its own colour is lost from the value as
    // surely as a digit left out.
    out.leading_ink = loose_ink(line_box.left - line_glyph / 2, line_box.left, true);
    out.trailing_ink = loose_ink(line_box.right, line_box.right + line_glyph / 2, true);
    for (const std::size_t i : kept) {
        out.glyph_ink += components[i].area;
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Box& b = components[i].box;
        const int overlap = std::min(b.bottom, line_box.bottom) - std::max(b.top, line_box.top);
        // A piece must hold at least a seventh of the largest glyph's area, 20 pixels for one of
        // 140, and have half its height on the line's rows. Smaller specks and marks mostly above
        // or below the line are passed over.
        if (piece[i] != 0 && components[i].area * 7 >= components[largest].area && overlap * 2 >= b.height() &&
            b.right > line_box.left - line_glyph && b.left < line_box.right + line_glyph) {
            out.loose_pieces.push_back(b);
        }
    }
    // Symbols beside the line, and pieces starting within a glyph height after it, on its band:
    // together as tall as its glyphs, the pieces are digits broken apart (a label beside the
    // number is drawn smaller).
    Box after{width, height, 0, 0};
    long after_area = 0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Box& b = components[i].box;
        if (b.bottom <= line_box.top || b.top >= line_box.bottom) {
            continue;
        }
        const bool beside = b.right > line_box.left - line_glyph && b.left < line_box.right + line_glyph;
        // Shapes wider than a glyph is high but no taller than one, such as digits run together.
        // For glyphs 20 high that is over 20 wide and at most 24 tall; they are too wide for the
        // digits' proportions but sit in the line like text.
        if (beside && keep[i] == 0 && symbols[i] == 0 && b.width() > line_glyph && b.height() * 5 <= line_glyph * 6 &&
            (line_colours.colours == nullptr || same_colour(colours[i], colours[largest], colour_tolerance))) {
            out.wide_shapes.push_back(b);
        }
        if (symbols[i] != 0 && beside) {
            out.symbols.push_back(
                PreparedImage::Symbol{b, count_holes(components[i], static_cast<int>(i), labels, width, 1)});
        }
        if (piece[i] != 0 && b.left >= line_box.right && b.left < line_box.right + line_glyph) {
            after = Box{std::min(after.left, b.left), std::min(after.top, b.top), std::max(after.right, b.right),
                        std::max(after.bottom, b.bottom)};
            after_area += components[i].area;
        }
    }
    if (after_area > 0 && after.height() * 10 >= line_box.height() * 9) {
        out.broken_after_ink = static_cast<double>(after_area) / std::max(1, components[largest].area);
    }
    return out;
}

}  // namespace

// Grows the ink by one pixel and then shrinks it by one. Gaps of up to two pixels close, while
// outer edges return to where they were: ink in columns 4 and 7 grows to 3 to 8 and shrinks to 4
// to 7. A gap of three stays partly open after growing and is restored in full.
GreyImage close_gaps(const GreyImage& ink)
{
    const int width = ink.width;
    const int height = ink.height;
    auto at = [width](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x); };
    // A three-by-three maximum (dilation) or minimum (erosion), across then down; outside the
    // image counts as `outside`.
    auto pass = [&](const std::vector<std::uint8_t>& in, bool dilate, std::uint8_t outside) {
        std::vector<std::uint8_t> across(in.size());
        std::vector<std::uint8_t> out(in.size());
        auto pick = [dilate](std::uint8_t a, std::uint8_t b) { return dilate ? std::max(a, b) : std::min(a, b); };
        // The square is handled as a row step and a column step, which gives the same result as
        // looking at all nine pixels. Each step writes to a buffer of its own, so a pixel already
        // changed never feeds into its neighbour.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t v = in[at(x, y)];
                v = pick(v, x > 0 ? in[at(x - 1, y)] : outside);
                v = pick(v, x + 1 < width ? in[at(x + 1, y)] : outside);
                across[at(x, y)] = v;
            }
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t v = across[at(x, y)];
                v = pick(v, y > 0 ? across[at(x, y - 1)] : outside);
                v = pick(v, y + 1 < height ? across[at(x, y + 1)] : outside);
                out[at(x, y)] = v;
            }
        }
        return out;
    };
    std::vector<std::uint8_t> binary(ink.pixels.size());
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = ink.pixels[i] != 0 ? 1 : 0;
    }
    // Outside the image counts as blank when growing and as ink when shrinking. Otherwise ink at
    // the image's edge would be worn away by the second step.
    return GreyImage{width, height, pass(pass(binary, true, 0), false, 1)};
}

// Only the first byte of each mask pixel is read, with 128 and above taken as ink. The mask has to
// hold four bytes for each pixel of its stated size, as this is not checked here. Nothing comes
// back when no text line is found.
std::optional<PreparedImage> prepare_red_text(const HudFrame& mask, const RedTextOptions& options)
{
    const int width = static_cast<int>(mask.width);
    const int height = static_cast<int>(mask.height);
    GreyImage ink{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    for (std::size_t i = 0; i < ink.pixels.size(); ++i) {
        ink.pixels[i] = mask.pixels[i * 4] >= 128 ? 1 : 0;
    }
    if (!options.close_gaps) {
        return prepare_line(ink, options.glyph_height, options.border,
                            LineSource{options.drop_last, false, options.crop, options.colour_tolerance, options.shaded, true});
    }
    // The ink from before the closing stays alive next to the closed one, because the line's
    // colours are still measured on its pixels.
    const GreyImage closed = close_gaps(ink);
    return prepare_line(closed, options.glyph_height, options.border,
                        LineSource{options.drop_last, false, options.crop, options.colour_tolerance, options.shaded, true,
                                   &ink});
}

std::optional<PreparedImage> prepare_light_text(const HudFrame& crop, int glyph_height, int border)
{
    const int width = static_cast<int>(crop.width);
    const int height = static_cast<int>(crop.height);
    GreyImage ink{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    for (std::size_t i = 0; i < ink.pixels.size(); ++i) {
        const std::uint8_t* p = &crop.pixels[i * 4];
        const int high = std::max({p[0], p[1], p[2]});
        const int low = std::min({p[0], p[1], p[2]});
        // Light text is bright in all channels and nearly grey. Levels of 200, 210 and 230 pass
        // with a lowest of 200 and a spread of 30; a strong red of 40, 40 and 230 fails on both
        // counts.
        ink.pixels[i] = low >= 150 && high - low <= 40 ? 1 : 0;
    }
    // The crop is not handed on, so lines are chosen by shape alone, the whole row is taken and
    // the shapes are not described.
    return prepare_line(ink, glyph_height, border, LineSource{0, true});
}

// Unlike the line preparations this draws the whole crop and always gives an image. It needs a
// crop with at least one row and column, since both sides are divided by.
PreparedImage prepare_unfiltered(const HudFrame& crop, int crop_height, int border)
{
    const int width = static_cast<int>(crop.width);
    const int height = static_cast<int>(crop.height);
    GreyImage grey{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    // The three weights add up to 256, so shifting by 8 divides by their sum, and the 128 rounds
    // to the nearest level. White stays white: (255 * 256 + 128) >> 8 is 255.
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
        const auto* p = &crop.pixels[i * 4];
        // Rec. 601 luma from blue, green, red.
        grey.pixels[i] = static_cast<std::uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
    }
    PreparedImage out;
    GreyImage scaled = crop_height == height ? grey : resample(grey, static_cast<double>(crop_height) / height);
    out.scale_x = static_cast<double>(scaled.width) / width;
    out.scale_y = static_cast<double>(scaled.height) / height;
    long edge_sum = 0;
    long edge_count = 0;
    // The border gets the mean level of the top and bottom rows. A fixed black or white frame
    // would put a hard edge around the crop that could be read as a stroke.
    for (int x = 0; x < scaled.width; ++x) {
        edge_sum += scaled.pixels[static_cast<std::size_t>(x)] +
                    scaled.pixels[static_cast<std::size_t>(scaled.height - 1) * static_cast<std::size_t>(scaled.width) + static_cast<std::size_t>(x)];
        edge_count += 2;
    }
    out.image = with_border(scaled, border, static_cast<std::uint8_t>(edge_sum / std::max(1L, edge_count)));
    out.origin_x = -border / out.scale_x;
    out.origin_y = -border / out.scale_y;
    return out;
}

}  // namespace varnel::ocr
