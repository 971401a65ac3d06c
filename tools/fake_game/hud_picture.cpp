// SPDX-License-Identifier: MIT
#include "hud_picture.hpp"

#include <pango/pangocairo.h>

#include <random>

namespace varnel::fake_game {

namespace {

// Muted greens, browns and greys with some light spots: busy, but never strongly red.
void draw_background(cairo_t* cr, double x, double y, double width, double height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    cairo_pattern_t* sky = cairo_pattern_create_linear(x, y, x, y + height);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.30 + 0.1 * unit(random), 0.34, 0.28);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.18, 0.20 + 0.1 * unit(random), 0.14);
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);

    const int shapes = static_cast<int>(width * height / 1500) + 20;
    for (int i = 0; i < shapes; ++i) {
        const double grey = 0.15 + 0.55 * unit(random);
        cairo_set_source_rgba(cr, grey * (0.8 + 0.3 * unit(random)), grey, grey * (0.7 + 0.3 * unit(random)),
                              0.15 + 0.35 * unit(random));
        const double cx = x + unit(random) * width;
        const double cy = y + unit(random) * height;
        const double size = 3 + unit(random) * height * 0.12;
        if (i % 3 == 0) {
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

// Draws `text` with its right edge at `right` and vertically centred in the band; returns its left edge.
double draw_text_right(cairo_t* cr, const std::string& text, const std::string& font, double pixel_size,
                       double right, double band_top, double band_height, double r, double g, double b)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font.c_str());
    pango_font_description_set_absolute_size(description, pixel_size * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle ink{};
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    const double left = right - logical.width;
    const double top = band_top + (band_height - logical.height) / 2.0;
    // A thin dark outline, as game HUDs draw for legibility.
    cairo_move_to(cr, left, top);
    pango_cairo_layout_path(cr, layout);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_set_line_width(cr, std::max(1.0, pixel_size / 18));
    cairo_stroke(cr);
    cairo_move_to(cr, left, top);
    cairo_set_source_rgb(cr, r, g, b);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(description);
    g_object_unref(layout);
    return left;
}

void draw_hud(cairo_t* cr, double x, double y, double width, double height, const HudLook& look)
{
    const double size = height * look.text_scale;
    const double gap = size * 0.5;
    const double red_r = look.red / 255.0;
    const double red_g = look.green / 255.0;
    const double red_b = look.blue / 255.0;
    const double right = x + width - width * 0.06;
    switch (look.kind) {
    case HudKind::red_value: {
        double left = draw_text_right(cr, "MIL", look.font, size * 0.8, right, y, height, red_r, red_g, red_b);
        left = draw_text_right(cr, std::to_string(look.value), look.font, size, left - gap * 0.4, y, height, red_r,
                               red_g, red_b);
        draw_text_right(cr, std::to_string(look.white_value), look.font, size * 0.8, left - gap * 3, y, height, 0.95,
                        0.95, 0.92);
        break;
    }
    case HudKind::red_value_bare:
        draw_text_right(cr, std::to_string(look.value), look.font, size, right, y, height, red_r, red_g, red_b);
        break;
    case HudKind::label_list: {
        const double left = draw_text_right(cr, std::to_string(look.value) + "MIL", look.font, size * 0.8, right, y,
                                            height, 0.95, 0.95, 0.92);
        draw_text_right(cr, std::to_string(look.white_value) + "MIL", look.font, size * 0.8, left - gap * 2, y, height,
                        0.80, 0.80, 0.78);
        break;
    }
    case HudKind::no_text:
    case HudKind::unknown: break;
    }
}

}  // namespace

void draw_scene(cairo_t* cr, int width, int height, const HudLook& look)
{
    draw_background(cr, 0, 0, width, height, look.seed);
    const double band_x = static_cast<float>(width) * 0.7f;
    const double band_y = static_cast<float>(height) * 0.78f;
    const double band_h = static_cast<float>(height) * 0.085f;
    draw_hud(cr, band_x, band_y, width - band_x, band_h, look);
}

void draw_band(cairo_t* cr, int width, int height, const HudLook& look)
{
    draw_background(cr, 0, 0, width, height, look.seed);
    draw_hud(cr, 0, 0, width, height, look);
}

}  // namespace varnel::fake_game
