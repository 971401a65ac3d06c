// SPDX-License-Identifier: MIT
#include "hud_picture.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace varnel::fake_game {

namespace {

// Muted greens, browns and greys with some light spots: busy, but never strongly red.
void draw_muted(cairo_t* cr, double x, double y, double width, double height, std::uint32_t seed)
{
    // Each colour, position and size below comes from this generator, so within one build the same
    // seed and dimensions give the same picture.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    cairo_pattern_t* sky = cairo_pattern_create_linear(x, y, x, y + height);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.30 + 0.1 * unit(random), 0.34, 0.28);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.18, 0.20 + 0.1 * unit(random), 0.14);
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);

    // Scales the clutter with the area, plus a floor of 20 for small bands: 1920x1080 gives 1382 +
    // 20 = 1402 shapes.
    const int shapes = static_cast<int>(width * height / 1500) + 20;
    for (int i = 0; i < shapes; ++i) {
        // Grey runs from 0.15 to 0.70. Red is 0.8 to 1.1 times that and blue 0.7 to 1.0 times, so
        // red exceeds green by a tenth at the most, which keeps the shapes muted.
        const double grey = 0.15 + 0.55 * unit(random);
        cairo_set_source_rgba(cr, grey * (0.8 + 0.3 * unit(random)), grey, grey * (0.7 + 0.3 * unit(random)),
                              0.15 + 0.35 * unit(random));
        const double cx = x + unit(random) * width;
        const double cy = y + unit(random) * height;
        const double size = 3 + unit(random) * height * 0.12;
        if (i % 3 == 0) {
            // 6.2832 is just over two pi, so the arc closes into a full circle.
            cairo_arc(cr, cx, cy, size / 2, 0, 6.2832);
            cairo_fill(cr);
        } else if (i % 3 == 1) {
            cairo_rectangle(cr, cx, cy, size * (0.5 + unit(random) * 2), size * 0.4);
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, 1 + unit(random) * 2);
            cairo_move_to(cr, cx, cy);
            cairo_line_to(cr, cx + (unit(random) - 0.5) * size * 4, cy + (unit(random) - 0.5) * size * 2);
            cairo_stroke(cr);
        }
    }
}

using Rgb = std::array<double, 3>;

// The distribution's bounds are inclusive, hence size() - 1. The list must not be empty: the
// subtraction would wrap round to a huge index.
Rgb pick(std::mt19937& random, const std::vector<Rgb>& colours)
{
    return colours[std::uniform_int_distribution<std::size_t>(0, colours.size() - 1)(random)];
}

// Scattered shapes in the given colours: blobs, slabs (bricks, leaves, windows) and lines.
void draw_shapes(cairo_t* cr, double x, double y, double width, double height, std::mt19937& random,
                 const std::vector<Rgb>& colours, int count, double max_size, double min_alpha)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        const Rgb c = pick(random, colours);
        // Varies brightness by up to 15 percent either way. Light colours can pass the top of the
        // range, as 0.95 * 1.15 = 1.09 does, so each channel is capped at 1.
        const double shade = 0.85 + 0.3 * unit(random);
        cairo_set_source_rgba(cr, std::min(1.0, c[0] * shade), std::min(1.0, c[1] * shade),
                              std::min(1.0, c[2] * shade), min_alpha + (1 - min_alpha) * unit(random));
        const double cx = x + unit(random) * width;
        const double cy = y + unit(random) * height;
        const double size = 2 + unit(random) * max_size;
        // Takes the four shapes in turn, so they appear in near equal numbers whatever the seed;
        // chance decides only their place, size and colour.
        switch (i % 4) {
        case 0:
            cairo_arc(cr, cx, cy, size / 2, 0, 6.2832);
            cairo_fill(cr);
            break;
        case 1:
            cairo_rectangle(cr, cx, cy, size * (0.5 + unit(random) * 3), size * (0.2 + unit(random) * 0.5));
            cairo_fill(cr);
            break;
        case 2:
            cairo_set_line_width(cr, 1 + unit(random) * 3);
            cairo_move_to(cr, cx, cy);
            cairo_line_to(cr, cx + (unit(random) - 0.5) * size * 5, cy + (unit(random) - 0.5) * size * 2);
            cairo_stroke(cr);
            break;
        default:
            cairo_rectangle(cr, cx, cy, size * 0.3, size * (0.5 + unit(random)));
            cairo_fill(cr);
            break;
        }
    }
}

// The context holds its own reference to the pattern once it is the source, so the last call drops
// only the reference made here. The context keeps this gradient as its source until another is
// set.
void draw_gradient(cairo_t* cr, double x, double y, double width, double height, Rgb top, Rgb bottom)
{
    cairo_pattern_t* pattern = cairo_pattern_create_linear(x, y, x, y + height);
    cairo_pattern_add_color_stop_rgb(pattern, 0, top[0], top[1], top[2]);
    cairo_pattern_add_color_stop_rgb(pattern, 1, bottom[0], bottom[1], bottom[2]);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

void draw_background(cairo_t* cr, double x, double y, double width, double height, Scenery scenery,
                     std::uint32_t seed)
{
    // Adding the scenery to the multiplied seed gives each scenery its own random sequence for the
    // same seed. The arithmetic is unsigned and wraps on overflow, which is well defined.
    std::mt19937 random(seed * 2654435761u + static_cast<std::uint32_t>(scenery));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // One shape per 1500 square pixels, to which the cases add their own minimum. This is 0 for an
    // area under 1500, so without those additions a tiny band would get a bare gradient.
    const int area_shapes = static_cast<int>(width * height / 1500);
    switch (scenery) {
    case Scenery::dark: {
        // A base of 0.03 to 0.13 keeps the gradient close to black, greenish at the top and bluish
        // at the bottom. It also has the fewest shapes: for 1920x1080, 1382 / 4 + 4 = 349.
        const double base = 0.03 + 0.1 * unit(random);
        draw_gradient(cr, x, y, width, height, {base, base * 1.1, base}, {base * 0.8, base, base * 1.2});
        draw_shapes(cr, x, y, width, height, random, {{0.12, 0.12, 0.14}, {0.08, 0.1, 0.06}}, area_shapes / 4 + 4,
                    height * 0.2, 0.1);
        break;
    }
    case Scenery::bright:
        draw_gradient(cr, x, y, width, height, {0.75 + 0.2 * unit(random), 0.8 + 0.15 * unit(random), 0.85},
                      {0.85, 0.8 + 0.1 * unit(random), 0.65 + 0.2 * unit(random)});
        // The lightest colour here nearly equals the 0.95 white of the HUD's second number, so in
        // places only the dark outline sets that text apart.
        draw_shapes(cr, x, y, width, height, random,
                    {{0.95, 0.95, 0.95}, {0.7, 0.7, 0.68}, {0.9, 0.85, 0.7}, {0.55, 0.6, 0.5}}, area_shapes + 20,
                    height * 0.25, 0.2);
        break;
    case Scenery::reddish:
        // Brick walls and rusty metal: reds both darker and lighter than the rule's threshold.
        draw_gradient(cr, x, y, width, height, {0.45 + 0.2 * unit(random), 0.25, 0.2}, {0.35, 0.2, 0.18});
        draw_shapes(cr, x, y, width, height, random,
                    {{0.7, 0.25, 0.2}, {0.62, 0.3, 0.22}, {0.5, 0.15, 0.12}, {0.78, 0.42, 0.3}, {0.35, 0.3, 0.28},
                     {0.8, 0.2, 0.25}},
                    area_shapes + 30, height * 0.3, 0.4);
        break;
    case Scenery::orange:
        // Fire, sunset and autumn leaves: most of it passes the red rule.
        draw_gradient(cr, x, y, width, height, {0.95, 0.55 + 0.2 * unit(random), 0.2},
                      {0.85, 0.35 + 0.15 * unit(random), 0.15});
        draw_shapes(cr, x, y, width, height, random,
                    {{1.0, 0.6, 0.1}, {0.95, 0.4, 0.1}, {0.9, 0.75, 0.3}, {0.7, 0.3, 0.1}, {0.3, 0.2, 0.1}},
                    area_shapes + 30, height * 0.3, 0.3);
        break;
    case Scenery::muted:
    // Passes the plain seed on, because draw_muted runs a generator of its own; the one above has
    // no influence on this scenery.
    case Scenery::unknown: draw_muted(cr, x, y, width, height, seed); break;
    }
}

// Draws `text` with its right edge at `right` and vertically centred in the band; returns its left edge.
double draw_text_right(cairo_t* cr, const std::string& text, const std::string& font, double pixel_size,
                       double right, double band_top, double band_height, double r, double g, double b)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font.c_str());
    // An absolute size is in device units times PANGO_SCALE, so the text height follows pixel_size
    // regardless of the screen's DPI and of a size named in the font string.
    pango_font_description_set_absolute_size(description, pixel_size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle ink{};
    PangoRectangle logical{};
    // Placement uses the logical box, which follows the font's line height and advances, not the
    // inked pixels. Different digits thus stay on the same baseline.
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    const double left = right - logical.width;
    const double top = band_top + (band_height - logical.height) / 2.0;
    // A thin dark outline, as game HUDs draw for legibility. The stroke is centred on the glyphs'
    // edges and the fill covers its inner half, so at least a pixel of it shows outside.
    // Stroke and fill share one path, so the outline surrounds the glyphs exactly.
    cairo_move_to(cr, left, top);
    pango_cairo_layout_path(cr, layout);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    // A ninth of the text size, but at least 3: 45 pixel text gets a 5 pixel stroke, while 18
    // pixel text would get 2 and is raised to 3, leaving 1.5 outside the glyph edge.
    cairo_set_line_width(cr, std::max(3.0, pixel_size / 9));
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, r, g, b);
    // Unlike the stroke above, this fill clears the path, so nothing of this text is left to be
    // drawn again with the next one.
    cairo_fill(cr);
    pango_font_description_free(description);
    g_object_unref(layout);
    return left;
}

// Lays text out from right to left: each draw returns its left edge, from which the next item is
// placed. Sizes and gaps derive from the band height, so the layout scales with the picture.
void draw_hud(cairo_t* cr, double x, double y, double width, double height, const HudLook& look)
{
    const double size = height * look.text_scale;
    const double gap = size * 0.5;
    const double red_r = look.red / 255.0;
    const double red_g = look.green / 255.0;
    const double red_b = look.blue / 255.0;
    // Leaves a margin of 6 percent of the band width. For a band at x 1344 that is 576 wide, the
    // text ends near 1344 + 576 - 34.6 = 1885.
    const double right = x + width - width * 0.06;
    // A non-empty value_text replaces the number in each layout that shows one, which allows text
    // that an int could not produce.
    const std::string number = look.value_text.empty() ? std::to_string(look.value) : look.value_text;
    switch (look.kind) {
    case HudKind::red_value: {
        double left = right;
        switch (look.mil) {
        case MilLabel::joined:
            left = draw_text_right(cr, number + "MIL", look.font, size, right, y, height, red_r, red_g, red_b);
            break;
        case MilLabel::spaced:
            left = draw_text_right(cr, number + " MIL", look.font, size, right, y, height, red_r, red_g, red_b);
            break;
        case MilLabel::absent:
            left = draw_text_right(cr, number, look.font, size, right, y, height, red_r, red_g, red_b);
            break;
        case MilLabel::apart:
        case MilLabel::unknown:
            // The label goes first because its left edge fixes where the number ends. With size 40
            // the gap is 20, so the number stops 20 * 0.4 = 8 pixels before the label. After the
            // second call, left is the number's edge, as the white number below expects.
            left = draw_text_right(cr, "MIL", look.font, size * 0.8, right, y, height, red_r, red_g, red_b);
            left = draw_text_right(cr, number, look.font, size, left - gap * 0.4, y, height, red_r, red_g, red_b);
            break;
        }
        // Placed from the left edge of whatever was drawn last, so it keeps its distance for each
        // label style and number length. The distance is white_gap times the red text's size.
        if (look.white_number) {
            draw_text_right(cr, std::to_string(look.white_value), look.font, size * 0.8, left - size * look.white_gap,
                            y, height, 0.95, 0.95, 0.92);
        }
        break;
    }
    // Draws the number alone: the label style and the white number settings are not consulted
    // here.
    case HudKind::red_value_bare:
        draw_text_right(cr, number, look.font, size, right, y, height, red_r, red_g, red_b);
        break;
    // Two labelled numbers, both near white, so this layout has the label but no red text; the
    // look's red, green and blue go unused. The gap of twice half the size puts one full text size
    // between them.
    case HudKind::label_list: {
        const double left = draw_text_right(cr, number + "MIL", look.font, size * 0.8, right, y, height, 0.95, 0.95,
                                            0.92);
        draw_text_right(cr, std::to_string(look.white_value) + "MIL", look.font, size * 0.8, left - gap * 2, y, height,
                        0.80, 0.80, 0.78);
        break;
    }
    case HudKind::no_text:
    case HudKind::unknown: break;
    }
}

}  // namespace

// Fills the whole picture with scenery and then puts the HUD in a band at the lower right. For
// 1920x1080 the band starts near (1344, 842), is 576 wide and about 92 high. The look's
// render_scale plays no part here.
void draw_scene(cairo_t* cr, int width, int height, const HudLook& look)
{
    draw_background(cr, 0, 0, width, height, look.scenery, look.seed);
    const double band_x = static_cast<float>(width) * 0.7f;
    const double band_y = static_cast<float>(height) * 0.78f;
    const double band_h = static_cast<float>(height) * 0.085f;
    draw_hud(cr, band_x, band_y, width - band_x, band_h, look);
}

// Treats the whole target as the HUD band, where draw_scene places the band inside a larger
// picture. A render_scale of 0 or less, or of 1 or more, draws directly at full size.
void draw_band(cairo_t* cr, int width, int height, const HudLook& look)
{
    if (look.render_scale > 0 && look.render_scale < 1) {
        // Drawn small, then stretched back with bilinear filtering, as a game rendering at a lower
        // resolution than the screen's is shown.
        const int small_width = std::max(1, static_cast<int>(width * look.render_scale + 0.5));
        // Adding 0.5 before the cast rounds to the nearest pixel: 92 * 0.75 = 69 stays 69, and 101
        // * 0.5 = 50.5 becomes 51. The minimum of 1 avoids an empty surface and a division by zero
        // in the scaling below.
        const int small_height = std::max(1, static_cast<int>(height * look.render_scale + 0.5));
        cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_RGB24, small_width, small_height);
        cairo_t* small_cr = cairo_create(small);
        HudLook plain = look;
        // A scale of 1 fails the test at the top, so the nested call draws directly and the
        // recursion stops after one level.
        plain.render_scale = 1.0;
        draw_band(small_cr, small_width, small_height, plain);
        cairo_destroy(small_cr);
        cairo_save(cr);
        // Uses the rounded sizes instead of 1 / render_scale, so the stretched picture fills the
        // target exactly: 101 pixels drawn as 51 need a factor of 1.98, not 2.
        cairo_scale(cr, static_cast<double>(width) / small_width, static_cast<double>(height) / small_height);
        cairo_set_source_surface(cr, small, 0, 0);
        // Filter and extend mode belong to the source pattern, so they can be set only after
        // cairo_set_source_surface has created it.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        // Repeats the border pixels outwards; otherwise bilinear filtering would blend the outer
        // edge with transparency.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        // Undoes the scaling and puts back the caller's source before the small surface is
        // released.
        cairo_restore(cr);
        cairo_surface_destroy(small);
        return;
    }
    // The scenery is opaque at its base and covers the target, so it has to come before the text.
    draw_background(cr, 0, 0, width, height, look.scenery, look.seed);
    draw_hud(cr, 0, 0, width, height, look);
}

}  // namespace varnel::fake_game
