// SPDX-License-Identifier: MIT
#include "text_mask.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace varnel::hud_families {

namespace {

// Draws text or a symbol in opaque ink on a temporary 8-bit alpha surface, then cuts the result to
// its ink as a float mask that carries its own baseline row. The requested path picks the drawing
// routine: Pango, Cairo's toy API, or a pixel font whose cells are filled one by one. Each routine
// sizes a Canvas, draws, works out the baseline in canvas rows and hands it to take(), which
// shifts it to the cut mask. Growing and blurring work on finished masks, enlarging them and
// moving the baseline to match. The only data kept at file level is constant: the em ratio and the
// two pixel fonts.
constexpr double kDigitsPerEm = 0.72;  // a digit's height in a typical sans font, in ems

// A cairo A8 surface big enough for `width` x `height` and its context; freed with the object.
class Canvas {
public:
    Canvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height)), cr_(cairo_create(surface_))
    {
        // An A8 surface stores alpha alone, so the colour is irrelevant and full alpha makes a
        // fully covered pixel 255.
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    }
    ~Canvas()
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // The object owns two raw cairo pointers, so a copy would destroy both a second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    cairo_t* cr() const { return cr_; }

    // The drawn coverage cut to its ink, two blank pixels around; `baseline` in canvas rows.
    Mask take(int baseline) const
    {
        // Cairo may still hold pending drawing; it has to be flushed before the pixel bytes are
        // read directly.
        cairo_surface_flush(surface_);
        const int width = cairo_image_surface_get_width(surface_);
        const int height = cairo_image_surface_get_height(surface_);
        // Rows can be padded for alignment, so row offsets use the stride and not the width.
        const int stride = cairo_image_surface_get_stride(surface_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        // The box starts inside out, so the first ink pixel sets all four sides. Right and bottom
        // are exclusive, one past the last ink pixel.
        int left = width;
        int right = 0;
        int top = height;
        int bottom = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (data[y * stride + x] != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
            }
        }
        Mask out;
        // No ink at all, as for an empty or all-blank text: the box is still inside out, and a 0
        // by 0 mask comes back, whose at() gives 0 everywhere.
        if (right <= left) {
            return out;
        }
        // The margin is clamped to the canvas, so ink closer than two pixels to an edge gets a
        // narrower one.
        left = std::max(0, left - 2);
        top = std::max(0, top - 2);
        right = std::min(width, right + 2);
        bottom = std::min(height, bottom + 2);
        out.width = right - left;
        out.height = bottom - top;
        // The baseline moves with the cut. Square digits 14 pixels high start at canvas row 4 with
        // their baseline at 18; the margin puts top at 2, so the mask's baseline is 16, the row
        // just below the ink.
        out.baseline = baseline - top;
        out.alpha.resize(static_cast<std::size_t>(out.width * out.height));
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                out.alpha[static_cast<std::size_t>(y * out.width + x)] =
                    static_cast<float>(data[(y + top) * stride + x + left]) / 255.0f;
            }
        }
        return out;
    }

private:
    // Declared before cr_ because members are initialised in this order and the context is created
    // from the surface.
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// A 5x7 pixel glyph, row by row, '#' for ink.
using Glyph = std::array<std::string_view, 7>;

// A 5x7 pixel font: its digits, signs and the letters of the label.
struct PixelFont {
    Glyph digits[10];
    Glyph minus;
    Glyph plus;
    Glyph m;
    Glyph i;
    Glyph l;

    // Null for a character the font lacks, lower-case letters and the space included; pixel_text
    // turns that into a gap. The pointer refers into the font itself, so it lives as long as the
    // font does.
    const Glyph* glyph(char c) const
    {
        if (c >= '0' && c <= '9') {
            return &digits[c - '0'];
        }
        switch (c) {
        case '-': return &minus;
        case '+': return &plus;
        case 'M': return &m;
        case 'I': return &i;
        case 'L': return &l;
        default: return nullptr;
        }
    }
};

const PixelFont kBitmapFont{
    {
        {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},
        {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
        {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
        {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
        {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
        {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
        {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
        {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
        {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
        {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},
    },
    {".....", ".....", ".....", "####.", ".....", ".....", "....."},
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},
};

// A second design, as character LCDs draw it: plain zero, open four, flat tops and feet.
const PixelFont kLcdFont{
    {
        {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
        {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "#####"},
        {".###.", "#...#", "....#", "..##.", ".#...", "#....", "#####"},
        {".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."},
        {"#...#", "#...#", "#...#", "#####", "....#", "....#", "....#"},
        {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
        {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."},
        {"#####", "....#", "....#", "...#.", "..#..", "..#..", "..#.."},
        {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
        {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."},
    },
    {".....", ".....", ".....", ".###.", ".....", ".....", "....."},
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},
    {"#...#", "##.##", "#.#.#", "#...#", "#...#", "#...#", "#...#"},
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"},
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},
};

// How a pixel font's pixels are drawn.
enum class Cell {
    square,  // a square filling its pitch
    seamed,  // a square four fifths of its pitch, a seam between cells, as an LCD draws it
    dot,     // a round dot, the font emboldened (a dot is ink when it or its left neighbour is)
};

// Text in a 5x7 pixel font, '#' for ink.
Mask pixel_text(const std::string& text, double digit_height, const PixelFont& font, Cell shape)
{
    const bool dots = shape == Cell::dot;
    const double cell = digit_height / 7;
    const int pad = 4;
    // Seven cells are allowed per character while the widest advance is 6.2, so the line fits
    // before the padding is counted.
    const int width = static_cast<int>(std::ceil(static_cast<double>(text.size()) * 7 * cell)) + 2 * pad;
    const int height = static_cast<int>(std::ceil(digit_height)) + 2 * pad;
    Canvas canvas(width, height);
    cairo_t* cr = canvas.cr();
    double x = pad;
    for (const char c : text) {
        const Glyph* glyph = font.glyph(c);
        if (glyph == nullptr) {
            // The loop goes byte by byte, so a character of several UTF-8 bytes leaves one such
            // gap per byte.
            x += 4 * cell;  // a blank
            continue;
        }
        for (int row = 0; row < 7; ++row) {
            const std::string_view line = (*glyph)[static_cast<std::size_t>(row)];
            // The sixth column exists only for the emboldened dots, whose ink spills one column to
            // the right: "#...#" lights columns 0, 1, 4 and 5. The col < 5 test keeps the other
            // shapes from reading past the five-character row.
            for (int col = 0; col < 6; ++col) {
                const bool on = (col < 5 && line[static_cast<std::size_t>(col)] == '#') ||
                                (dots && col > 0 && line[static_cast<std::size_t>(col - 1)] == '#');
                if (!on) {
                    continue;
                }
                // Dots sit closer together sideways, so six columns span 5 * 0.85 + 1 = 5.25
                // cells, nearly the width of the plain five.
                const double cx = x + col * cell * (dots ? 0.85 : 1.0);
                const double cy = pad + row * cell;
                switch (shape) {
                // The radius is over half a cell, so dots next to each other overlap and join into
                // a stroke.
                case Cell::dot: cairo_arc(cr, cx + cell / 2, cy + cell / 2, cell * 0.62, 0, 2 * M_PI); break;
                case Cell::seamed: cairo_rectangle(cr, cx + cell * 0.1, cy + cell * 0.1, cell * 0.8, cell * 0.8); break;
                case Cell::square: cairo_rectangle(cr, cx, cy, cell, cell); break;
                }
                // Filling also clears the path, so the next cell starts a fresh one and no line
                // links one arc to the next.
                cairo_fill(cr);
            }
        }
        x += (dots ? 6.2 : 6.0) * cell;
    }
    return canvas.take(pad + static_cast<int>(std::lround(digit_height)));
}

// Weight and slant come from the description string in style.font; the style's bold and antialias
// flags are not read here.
Mask pango_text(const std::string& text, const TextStyle& style)
{
    const double size = style.digit_height / kDigitsPerEm;
    // Room for ink outside the nominal box. With digits 20 pixels high the size is about 27.8, the
    // padding 17, and three characters get a canvas 117 wide and 78 high.
    const int pad = static_cast<int>(size * 0.5) + 4;
    const int width = static_cast<int>(static_cast<double>(text.size()) * size) + 2 * pad;
    const int height = static_cast<int>(size * 1.6) + 2 * pad;
    Canvas canvas(width, height);
    PangoLayout* layout = pango_cairo_create_layout(canvas.cr());
    PangoFontDescription* description = pango_font_description_from_string(style.font.c_str());
    // An absolute size is in device units times PANGO_SCALE, so it is pixels whatever the
    // resolution, and it replaces a size given in the font string.
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(canvas.cr(), pad, pad);
    pango_cairo_show_layout(canvas.cr(), layout);
    // The layout is drawn from its top left corner at (pad, pad), and Pango measures the baseline
    // down from that top in its own units; the division drops the fraction of a pixel.
    const int baseline = pad + pango_layout_get_baseline(layout) / PANGO_SCALE;
    pango_font_description_free(description);
    g_object_unref(layout);
    return canvas.take(baseline);
}

// Same canvas sizing as pango_text, but this API places text by its baseline, so the baseline must
// be known before drawing.
Mask toy_text(const std::string& text, const TextStyle& style)
{
    const double size = style.digit_height / kDigitsPerEm;
    const int pad = static_cast<int>(size * 0.5) + 4;
    const int width = static_cast<int>(static_cast<double>(text.size()) * size) + 2 * pad;
    const int height = static_cast<int>(size * 1.6) + 2 * pad;
    Canvas canvas(width, height);
    cairo_t* cr = canvas.cr();
    cairo_select_font_face(cr, style.font.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, style.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr, options);
    // The context keeps its own copy of the options, so they can be freed at once.
    cairo_font_options_destroy(options);
    cairo_font_extents_t extents{};
    // Asked for only after face, size and options are set, since the ascent depends on them.
    cairo_font_extents(cr, &extents);
    const int baseline = pad + static_cast<int>(std::lround(extents.ascent));
    cairo_move_to(cr, pad, baseline);
    cairo_show_text(cr, text.c_str());
    return canvas.take(baseline);
}

}  // namespace

// The pixel-font paths use only the digit height from the style. An unknown path is drawn by
// Pango.
Mask text_mask(const std::string& text, const TextStyle& style)
{
    switch (style.path) {
    case TextPath::cairo_toy: return toy_text(text, style);
    case TextPath::bitmap: return pixel_text(text, style.digit_height, kBitmapFont, Cell::square);
    case TextPath::bitmap_dots: return pixel_text(text, style.digit_height, kBitmapFont, Cell::dot);
    case TextPath::lcd_cells: return pixel_text(text, style.digit_height, kLcdFont, Cell::seamed);
    case TextPath::lcd_dots: return pixel_text(text, style.digit_height, kLcdFont, Cell::dot);
    case TextPath::pango:
    case TextPath::unknown: break;
    }
    return pango_text(text, style);
}

// Shapes are placed about the centre c with half-height r. A size of 20 gives a canvas of 28, c =
// 14 and r = 10, so the triangle's base lies at 24, which is also the baseline. The circle, of
// radius 0.8 r, ends at 22, above it. An unknown symbol draws nothing and yields an empty mask.
Mask symbol_mask(Symbol symbol, double size)
{
    const int pad = 4;
    const int extent = static_cast<int>(std::ceil(size)) + 2 * pad;
    Canvas canvas(extent, extent);
    cairo_t* cr = canvas.cr();
    const double c = pad + size / 2;
    const double r = size / 2;
    // The lower limit keeps strokes visible at small sizes; the chevron sets a heavier width of
    // its own.
    cairo_set_line_width(cr, std::max(1.5, size / 7));
    switch (symbol) {
    case Symbol::diamond:
    case Symbol::diamond_outline:
        cairo_move_to(cr, c, c - r);
        cairo_line_to(cr, c + r * 0.8, c);
        cairo_line_to(cr, c, c + r);
        cairo_line_to(cr, c - r * 0.8, c);
        cairo_close_path(cr);
        if (symbol == Symbol::diamond) {
            cairo_fill(cr);
        } else {
            cairo_stroke(cr);
        }
        break;
    case Symbol::circle:
        cairo_arc(cr, c, c, r * 0.8, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case Symbol::triangle:
        cairo_move_to(cr, c, c - r);
        cairo_line_to(cr, c + r, c + r);
        cairo_line_to(cr, c - r, c + r);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case Symbol::chevron:
        cairo_set_line_width(cr, std::max(2.0, size / 5));
        cairo_move_to(cr, c - r * 0.5, c - r * 0.8);
        cairo_line_to(cr, c + r * 0.4, c);
        cairo_line_to(cr, c - r * 0.5, c + r * 0.8);
        cairo_stroke(cr);
        break;
    case Symbol::crosshair:
        cairo_arc(cr, c, c, r * 0.65, 0, 2 * M_PI);
        // Stroking clears the ring from the path before the cross is added; the arms run to r,
        // past the ring at 0.65 r.
        cairo_stroke(cr);
        cairo_move_to(cr, c - r, c);
        cairo_line_to(cr, c + r, c);
        cairo_move_to(cr, c, c - r);
        cairo_line_to(cr, c, c + r);
        cairo_stroke(cr);
        break;
    case Symbol::bar:
        // The bar is centred on the symbol's mid-height and not on the baseline: size 24 puts it
        // from row 14 to 18, starting at the left padding.
        cairo_rectangle(cr, pad, c - size / 12, size * 0.55, size / 6);
        cairo_fill(cr);
        break;
    case Symbol::unknown: break;
    }
    return canvas.take(pad + static_cast<int>(std::lround(size)));
}

// Each output pixel takes the strongest coverage within a disc around it, so grey edges stay grey
// as they move outwards. The result is larger by the radius on every side; to line up with the
// original it is laid at the same baseline but `radius` pixels further left.
Mask dilate(const Mask& mask, int radius)
{
    Mask out;
    out.width = mask.width + 2 * radius;
    out.height = mask.height + 2 * radius;
    out.baseline = mask.baseline + radius;
    out.alpha.assign(static_cast<std::size_t>(out.width * out.height), 0.0f);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            float best = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    // The extra `radius` rounds the disc outwards. Radius 1 has a limit of 2 and
                    // takes the full 3x3 block; radius 2 has a limit of 6, so (2, 1) is in and the
                    // corner (2, 2) is out.
                    if (dx * dx + dy * dy <= radius * radius + radius) {
                        // Subtracting the radius converts to source coordinates; at() gives 0
                        // outside the source, so the borders need no separate case.
                        best = std::max(best, mask.at(x - radius + dx, y - radius + dy));
                    }
                }
            }
            out.alpha[static_cast<std::size_t>(y * out.width + x)] = best;
        }
    }
    return out;
}

namespace {

// Adds an empty border on all sides and moves the baseline down with the content.
Mask padded(const Mask& mask, int border)
{
    Mask out;
    out.width = mask.width + 2 * border;
    out.height = mask.height + 2 * border;
    out.baseline = mask.baseline + border;
    out.alpha.assign(static_cast<std::size_t>(out.width * out.height), 0.0f);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            out.alpha[static_cast<std::size_t>((y + border) * out.width + x + border)] = mask.at(x, y);
        }
    }
    return out;
}

// Averages along rows into `across`, then down its columns into `out`, which equals one square box
// at far fewer reads. A lone pixel of 1 at radius 1 becomes three of 1/3, then nine of 1/9. The
// separate buffers matter, as writing in place would feed averaged values into later sums. The
// size stays the same, so the caller has to provide room for the spread.
Mask blurred(const Mask& mask, int radius)
{
    Mask out = mask;
    Mask across = mask;
    const float span = static_cast<float>(2 * radius + 1);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            float sum = 0;
            for (int d = -radius; d <= radius; ++d) {
                // Samples beyond the edge count as 0 while the divisor stays the full span, so
                // coverage fades towards the edge.
                sum += mask.at(x + d, y);
            }
            across.alpha[static_cast<std::size_t>(y * mask.width + x)] = sum / span;
        }
    }
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            float sum = 0;
            for (int d = -radius; d <= radius; ++d) {
                sum += across.at(x, y + d);
            }
            out.alpha[static_cast<std::size_t>(y * mask.width + x)] = sum / span;
        }
    }
    return out;
}

}  // namespace

// Padding by the radius first gives the blur room, so no coverage is cut off and the total is
// kept. The result is 2 * radius wider and higher, while a radius of 0 or less returns the mask at
// its own size.
Mask box_blur(const Mask& mask, int radius)
{
    return radius <= 0 ? mask : blurred(padded(mask, radius), radius);
}

}  // namespace varnel::hud_families
