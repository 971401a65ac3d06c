// SPDX-License-Identifier: MIT
#pragma once
// Images prepared for the OCR library from a HUD crop or its red mask: dark text on a light page,
// the text scaled to the height the recognition models read best, a blank border around it. Each
// prepared image knows where its pixels came from, so word boxes map back to the caller's image.

#include <cstdint>
#include <optional>
#include <vector>

#include "types/hud_frame.hpp"

namespace varnel::ocr {

// One byte per pixel, rows top to bottom without padding.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// A pixel box; right and bottom are one past the last column and row.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// A shape of the text line the prepared image was drawn from, in source pixels.
struct LineGlyph {
    Box box;
    bool mark = false;      // much shorter than the line's glyphs: a minus sign, a dot
    bool outlined = false;  // with the dark outline the HUD draws around its glyphs (known only
                            // with the crop at hand)
    int holes = 0;          // closed counters (bowls of "0", "6", "8"), not counting specks
    // Two counters side by side rather than one above the other: their rows overlap by more
    // than a tenth of the glyph's height (a slashed zero's, never an eight's).
    bool counters_abreast = false;
    // Two counters whose centres stand apart sideways by more than a sixth of their distance
    // down: a slash's triangles (their boxes may barely overlap once the glyph is scaled), never
    // the bowls of an upright eight.
    bool counters_aslant = false;
    // With one counter, its box (in source pixels): a "6" has its bowl low, a "9" high, a "0"
    // from near its top to near its foot.
    Box counter;
    // The glyph sampled on a grid of kShapeColumns by kShapeRows cells over its box, row by row
    // (1: ink): two glyphs of one digit give nearly the same grid, whatever their size.
    std::vector<std::uint8_t> shape;
};
inline constexpr int kShapeColumns = 12;
inline constexpr int kShapeRows = 16;

// The share of grid cells (0 to 1) on which two glyphs' sampled shapes agree; 0 when either has
// none.
double shape_agreement(const LineGlyph& a, const LineGlyph& b);

struct PreparedImage {
    GreyImage image;
    double scale_x = 1;   // prepared pixels per source pixel
    double scale_y = 1;
    double origin_x = 0;  // the source position of the prepared image's top-left corner
    double origin_y = 0;
    // A sign standing far left of its digits is drawn `moved_by` source pixels closer to them (the
    // engine would read it as a word of its own); prepared positions up to `moved_until` (in
    // source pixels, as drawn; its right edge included) belong to it.
    double moved_until = 0;
    double moved_by = 0;
    // The shapes drawn, left to right (the red text's; empty for the light text), and the share
    // of the mask's ink around them that belongs to no shape drawn: red scenery next to the text.
    std::vector<LineGlyph> glyphs;
    double scenery_share = 0;
    // Pieces of ink on the line, within a glyph height of its ends, that were not drawn: no
    // symbol, no bigger than a glyph, in the glyphs' colour when it is known. A shape the line
    // lost, such as a digit broken apart.
    std::vector<Box> loose_pieces;
    // Symbols on the line's band within a glyph height of its ends (left out of the line).
    struct Symbol {
        Box box;
        // Closed counters: a crosshair has three or more, and so has a pixel font's digit whose
        // seams part its cells; a solid shape (a diamond, a disc) has none, an outline one.
        int holes = 0;
    };
    std::vector<Symbol> symbols;
    // Shapes wider than a glyph of the line, on its band within a glyph height of its ends, in
    // the glyphs' colour when it is known (left out of the line): glyphs run together, as the
    // emboldened dots of a dot-matrix font do, or scenery.
    std::vector<Box> wide_shapes;
    // Ink on the line's band from a glyph height before its first shape to its last one that no
    // shape drawn, symbol or sign holds (in the glyphs' colour when it is known), as a share of
    // the largest glyph's area: a digit of the number that the line left out.
    double left_out_ink = 0;
    // Ink on the line's band within half a glyph height before its first shape and after its
    // last one, in shapes larger than a glyph (in the glyphs' colour when it is known), as a
    // share of the largest glyph's area: a first or last digit, or a sign, joined to scenery.
    double leading_ink = 0;
    double trailing_ink = 0;
    // Ink in pieces no larger than a glyph starting within a glyph height after the line's last
    // shape, together spanning the height of the line's glyphs, as a share of the largest
    // glyph's area (0 when they span less): digits broken apart, which the line left out.
    double broken_after_ink = 0;
    // Pixels of ink in the shapes drawn.
    long glyph_ink = 0;

    float source_x(int x) const
    {
        const double drawn = origin_x + x / scale_x;
        return static_cast<float>(drawn <= moved_until ? drawn - moved_by : drawn);
    }
    float source_y(int y) const { return static_cast<float>(origin_y + y / scale_y); }
};

// Four-connected components of the pixels for which `ink` is non-zero. Four, not eight: a glyph's
// dark outline, one pixel wide where it runs diagonally, still parts the glyph from red scenery.
struct Component {
    Box box;
    int area = 0;  // pixels in the component
    // The mean length of its runs of ink across or down, whichever is shorter: a glyph's stroke
    // width, a bar's thickness.
    double stroke = 0;
};
std::vector<Component> find_components(const GreyImage& ink, std::vector<int>* labels = nullptr);

// A closed counter of a component: its box and the centre of its pixels.
struct Counter {
    Box box;
    double centre_x = 0;
    double centre_y = 0;
};

// The closed counters of a component: background inside it that no path of background leads
// out of, in pieces of at least `min_area` pixels. With `counters`, each one goes there.
int count_holes(const Component& component, int label, const std::vector<int>& labels, int width, int min_area,
                std::vector<Counter>* counters = nullptr);

// Whether a component is a symbol rather than a glyph: a solid diamond, disc or triangle (no
// hole, one run of ink per row, its rows growing and shrinking evenly, narrow at one end), a
// diamond's outline, or a shape with three holes or more (a crosshair). No digit or letter of
// the HUD has any of these shapes; the engine, told to read digits, would read them as digits.
bool symbol_shape(const Component& component, int label, const std::vector<int>& labels, int width);

// A colour of a crop, in its byte order.
struct Colour {
    int blue = 0;
    int green = 0;
    int red = 0;
};

// Each component's colour in `crop`: the median of its inner pixels (those whose four neighbours
// belong to it too; all of its pixels when none do), so the antialiased rim where a glyph meets
// its outline does not count. `labels` as find_components gives them.
std::vector<Colour> component_colours(const HudFrame& crop, const std::vector<int>& labels, std::size_t count);

// Whether two components can be glyphs of one text: the HUD fills its text with one colour, so
// the inner pixels of its glyphs agree within `tolerance` in every channel; red scenery comes in
// other shades.
bool same_colour(const Colour& a, const Colour& b, int tolerance);

// Whether a thin mark's colour is `fill` darkened by the dark outline it blends into: a bar two
// pixels thick has no inner pixels, and its colour is the fill's scaled down by up to
// `kDarkestShare`, each channel alike, within `tolerance`. Scenery of another shade scales unevenly.
inline constexpr double kDarkestShare = 0.6;
bool darker_shade(const Colour& mark, const Colour& fill, int tolerance);

// The components of a red mask that can be glyphs of one line of HUD text: the largest run of
// glyph-sized components of similar height side by side, and what lies on that line next to them
// (a minus sign, a dot). Components touching the image's edge, taller than most of the image, too
// thin or too solid to be a glyph are left out. Returns the indexes into `components`; empty when
// nothing looks like text.
// With `whole_line`, the other runs of glyphs on the same line are kept too. With `colours` (one
// per component), glyphs of a run agree in colour, and so does a minus sign with them.
struct LineColours {
    const std::vector<Colour>* colours = nullptr;
    int tolerance = 0;
};
// With `symbols` (one flag per component), the flagged ones are left out.
std::vector<std::size_t> text_line_components(const std::vector<Component>& components, int width, int height,
                                              bool whole_line = false, LineColours colours = {},
                                              const std::vector<char>* symbols = nullptr);

// Resamples with a triangle filter widened for shrinking, so thin strokes neither vanish nor alias.
GreyImage resample(const GreyImage& source, double scale);

// How the red text line is picked and drawn for the engine.
struct RedTextOptions {
    int glyph_height = 26;  // the glyphs are scaled to this many pixels
    int border = 12;        // blank pixels around the line
    std::size_t drop_last = 0;  // right-most components left out (the MIL label's letters)
    // The crop the mask was made from, and how closely the glyphs' colours in it must agree
    // (0: colours are not compared).
    const HudFrame* crop = nullptr;
    int colour_tolerance = 0;
    // Draws the line from the crop's shades of the glyphs' fill colour rather than from the mask,
    // which breaks thin strokes of blurred text apart (needs the crop and a colour tolerance).
    bool shaded = false;
    // Closes the mask's gaps of up to two pixels first: the dots or cells of a dot-matrix or pixel
    // font, parted by seams, join into their glyphs (cells that touch only at a corner stay apart).
    bool close_gaps = false;
};

// The mask's ink with gaps of up to two pixels filled: a dilation and then an erosion by a
// three-by-three square (a morphological closing). Ink is non-zero; the image's edges count as
// ink for the erosion, so the closing never eats into shapes that touch them.
GreyImage close_gaps(const GreyImage& ink);

// The red mask's text line alone, black on white, its glyphs scaled to the options' height, with
// a blank border; without its `drop_last` right-most components. Nothing when the mask holds no
// text-like component, or no more than `drop_last`.
std::optional<PreparedImage> prepare_red_text(const HudFrame& mask, const RedTextOptions& options);

// The crop's light, nearly colourless text (the HUD's white labels) on its line, prepared like
// the red text: each glyph parted from light scenery by its dark outline.
std::optional<PreparedImage> prepare_light_text(const HudFrame& crop, int glyph_height, int border);

// The whole crop as grey levels, scaled so that the crop is `crop_height` pixels high, with a border
// repeating the edge pixels' mean grey.
PreparedImage prepare_unfiltered(const HudFrame& crop, int crop_height, int border);

}  // namespace varnel::ocr
