// SPDX-License-Identifier: MIT
#include "picture.hpp"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace varnel::hud_families {

namespace {

// Each call advances the shared generator, so the number and order of calls decide every later
// random choice in the picture. An added or removed call changes all that is drawn after it from
// the same seed.
float unit(std::mt19937& random)
{
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
}

// Value noise of several octaves, 0 to 1: a lattice of random values `cell` pixels apart,
// smoothly interpolated, each octave half the cell and half the weight of the one before.
std::vector<float> fractal_noise(int width, int height, float cell, int octaves, std::mt19937& random)
{
    // Needs `octaves` of at least 1, since with none `total` stays 0 and the final division has no
    // meaning.
    std::vector<float> out(static_cast<std::size_t>(width * height), 0.0f);
    float weight = 1;
    float total = 0;
    for (int o = 0; o < octaves; ++o) {
        // A pixel reads the lattice point before it and the one after it, hence the 2 extra. With
        // height 91 and cell 45.5, `ny` is 4; the last row, 90, lies at 1.98 and reads lattice
        // rows 1 and 2.
        const int nx = static_cast<int>(static_cast<float>(width) / cell) + 2;
        const int ny = static_cast<int>(static_cast<float>(height) / cell) + 2;
        std::vector<float> lattice(static_cast<std::size_t>(nx * ny));
        for (float& v : lattice) {
            // The number of draws depends on the picture's size and the cell, so the same seed at
            // another size gives different scenery and different draws afterwards.
            v = unit(random);
        }
        // Maps 0 to 0 and 1 to 1 with a slope of zero at both ends, so neighbouring cells meet
        // without a visible crease. A quarter of the way, 0.25, becomes about 0.16.
        auto smooth = [](float t) { return t * t * (3 - 2 * t); };
        for (int y = 0; y < height; ++y) {
            const float fy = static_cast<float>(y) / cell;
            const int y0 = static_cast<int>(fy);
            const float ty = smooth(fy - static_cast<float>(y0));
            for (int x = 0; x < width; ++x) {
                const float fx = static_cast<float>(x) / cell;
                const int x0 = static_cast<int>(fx);
                const float tx = smooth(fx - static_cast<float>(x0));
                auto at = [&](int i, int j) { return lattice[static_cast<std::size_t>(j * nx + i)]; };
                const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
                const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
                out[static_cast<std::size_t>(y * width + x)] += weight * (top + (bottom - top) * ty);
            }
        }
        // The sum of the weights, which brings the result back to the range 0 to 1. Five octaves
        // add up to 1 + 0.5 + 0.25 + 0.125 + 0.0625 = 1.9375.
        total += weight;
        weight *= 0.5f;
        // The floor keeps the finest lattice from outgrowing the picture. At height 29 and a first
        // cell of 14.5, the fifth octave would have a cell of 0.9 and uses 1.5 instead.
        cell = std::max(1.5f, cell / 2);
    }
    for (float& v : out) {
        v /= total;
    }
    return out;
}

// `t` is not clamped here: a value outside 0 to 1 goes past the end colours, so callers keep it in
// range.
Rgb mix(const Rgb& a, const Rgb& b, float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// A colour along `stops` (evenly spaced) at `t`, 0 to 1.
Rgb along(const std::vector<Rgb>& stops, float t)
{
    // Needs at least two stops. The cap just below 1 keeps `i + 1` inside the list: with five
    // stops and `t` = 1, `scaled` is 3.9996, which blends stops 3 and 4.
    const float scaled = std::clamp(t, 0.0f, 0.9999f) * static_cast<float>(stops.size() - 1);
    const auto i = static_cast<std::size_t>(scaled);
    return mix(stops[i], stops[i + 1], scaled - static_cast<float>(i));
}

// Noise coloured by a palette, its contrast stretched around the middle.
void paint_noise(Picture& picture, const std::vector<Rgb>& palette, float cell, int octaves, float contrast,
                 std::mt19937& random)
{
    const auto field = fractal_noise(picture.width, picture.height, cell, octaves, random);
    // A second, finer field varies the brightness independently of the hue. It is drawn after the
    // first one, and swapping the two would change every picture.
    const auto light = fractal_noise(picture.width, picture.height, cell / 3, 2, random);
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Adding octaves pulls the noise towards 0.5, so few pixels would reach the palette's ends
        // without this stretch. At contrast 1.5, 0.7 becomes 0.8, and 0.1 becomes -0.1, which
        // `along` clamps to the first stop.
        const float t = 0.5f + (field[i] - 0.5f) * contrast;
        const Rgb c = along(palette, t);
        const float shade = 0.8f + 0.4f * light[i];
        for (std::size_t k = 0; k < 3; ++k) {
            // The shade goes up to 1.2, so a bright stop such as 0.98 can pass 1 before the clamp.
            picture.rgb[i * 3 + k] = std::clamp(c[k] * shade, 0.0f, 1.0f);
        }
    }
}

// A few soft round lights (lamps, sun glints, out-of-focus highlights).
void paint_lights(Picture& picture, const std::vector<Rgb>& colours, int count, std::mt19937& random)
{
    for (int n = 0; n < count; ++n) {
        // Only the centre has to lie inside the picture; the disc may be cut off by its edges.
        const float cx = unit(random) * static_cast<float>(picture.width);
        const float cy = unit(random) * static_cast<float>(picture.height);
        const float radius = (0.1f + 0.5f * unit(random)) * static_cast<float>(picture.height);
        // The modulo keeps the index in the list even if the product rounds up to the list's size.
        // `colours` must not be empty.
        const Rgb colour = colours[static_cast<std::size_t>(unit(random) * static_cast<float>(colours.size())) %
                                   colours.size()];
        const float strength = 0.4f + 0.6f * unit(random);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) / radius;
                if (d >= 1) {
                    continue;
                }
                // Full strength at the centre, three quarters of it at half the radius and nothing
                // at the rim, so the light has no hard edge.
                const float a = strength * (1 - d * d);
                float* p = &picture.rgb[static_cast<std::size_t>((y * picture.width + x) * 3)];
                for (std::size_t k = 0; k < 3; ++k) {
                    p[k] = p[k] + (colour[k] - p[k]) * a;
                }
            }
        }
    }
}

}  // namespace

// Overwrites every pixel, so it has to run before any text is laid. Cells and light radii are
// shares of the height, which keeps the look alike at all crop sizes. The sceneries use different
// numbers of random draws.
void paint_scenery(Picture& picture, Scenery scenery, std::mt19937& random)
{
    const auto h = static_cast<float>(picture.height);
    switch (scenery) {
    case Scenery::dark_photo:
        paint_noise(picture, {{0.02f, 0.02f, 0.03f}, {0.08f, 0.09f, 0.07f}, {0.16f, 0.15f, 0.13f}}, h * 0.8f, 5,
                    1.4f, random);
        paint_lights(picture, {{0.9f, 0.85f, 0.6f}, {0.5f, 0.6f, 0.8f}}, 1 + static_cast<int>(unit(random) * 3),
                     random);
        break;
    case Scenery::bright_photo:
        paint_noise(picture,
                    {{0.55f, 0.62f, 0.7f}, {0.8f, 0.85f, 0.9f}, {0.92f, 0.88f, 0.78f}, {0.98f, 0.98f, 0.97f}},
                    h * 0.7f, 5, 1.3f, random);
        break;
    case Scenery::gradient: {
        const std::vector<std::vector<Rgb>> skies{
            {{0.25f, 0.45f, 0.75f}, {0.7f, 0.8f, 0.9f}},
            {{0.15f, 0.15f, 0.3f}, {0.55f, 0.4f, 0.45f}},
            {{0.3f, 0.35f, 0.3f}, {0.1f, 0.12f, 0.1f}},
            {{0.85f, 0.85f, 0.8f}, {0.45f, 0.5f, 0.55f}},
        };
        const auto& sky = skies[static_cast<std::size_t>(unit(random) * 4) % 4];
        const float angle = unit(random) * 6.2832f;
        const float dx = std::cos(angle);
        const float dy = std::sin(angle);
        // The picture's extent along the gradient's direction, so that `t` runs from about 0 to
        // about 1 between opposite corners at any angle. At angle 0 it is the width: column 0
        // gives 0 and the middle column 0.5.
        const float span = std::abs(dx) * static_cast<float>(picture.width) + std::abs(dy) * h;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const float t = 0.5f + (dx * (static_cast<float>(x) - static_cast<float>(picture.width) / 2) +
                                        dy * (static_cast<float>(y) - h / 2)) /
                                           span;
                const Rgb c = along(sky, t);
                std::copy(c.begin(), c.end(), &picture.rgb[static_cast<std::size_t>((y * picture.width + x) * 3)]);
            }
        }
        break;
    }
    case Scenery::red_blur:
        // Three octaves with a first cell of 0.6 to 1.6 heights leave out fine detail, which gives
        // the blurred look.
        paint_noise(picture,
                    {{0.45f, 0.05f, 0.08f}, {0.9f, 0.12f, 0.1f}, {1.0f, 0.45f, 0.12f}, {1.0f, 0.45f, 0.62f},
                     {1.0f, 0.72f, 0.4f}},
                    h * (0.6f + unit(random)), 3, 1.2f + unit(random), random);
        paint_lights(picture, {{1.0f, 0.2f, 0.15f}, {1.0f, 0.6f, 0.75f}, {1.0f, 0.85f, 0.5f}},
                     2 + static_cast<int>(unit(random) * 4), random);
        break;
    case Scenery::muted_photo:
    case Scenery::unknown:
        // The lightest colour is the fourth stop, at `t` = 0.75. Higher noise turns back to brown,
        // so the light parts appear as bands and spots.
        paint_noise(picture,
                    {{0.12f, 0.14f, 0.08f}, {0.3f, 0.36f, 0.2f}, {0.45f, 0.4f, 0.3f}, {0.6f, 0.58f, 0.52f},
                     {0.35f, 0.3f, 0.25f}},
                    h * 0.5f, 5, 1.5f, random);
        break;
    }
}

// Paints from back to front: shadow, outline, then fill. `left` is the mask's left edge and
// `baseline` the picture row on which the mask's own baseline lands. Parts outside the picture are
// clipped, so text may run over an edge.
void lay(Picture& picture, const Mask& mask, int left, int baseline, const Paint& paint)
{
    auto put = [&picture](const Mask& m, int x0, int y0, const Rgb& colour, float opacity) {
        for (int y = 0; y < m.height; ++y) {
            const int py = y0 + y;
            if (py < 0 || py >= picture.height) {
                continue;
            }
            for (int x = 0; x < m.width; ++x) {
                const int px = x0 + x;
                const float a = m.alpha[static_cast<std::size_t>(y * m.width + x)] * opacity;
                if (px < 0 || px >= picture.width || a <= 0) {
                    continue;
                }
                float* p = &picture.rgb[static_cast<std::size_t>((py * picture.width + px) * 3)];
                for (std::size_t k = 0; k < 3; ++k) {
                    // Blends over what is already there, so soft mask edges take on the scenery,
                    // the shadow or the outline below them.
                    p[k] = p[k] + (colour[k] - p[k]) * a;
                }
            }
        }
    };
    const int top = baseline - mask.baseline;
    // The offset switches the shadow on: with both parts 0 none is drawn, whatever its opacity and
    // blur.
    if (paint.shadow_dx != 0 || paint.shadow_dy != 0) {
        // The shadow is cast by the outlined shape, otherwise a wide outline would hide most of
        // it.
        const Mask shadow = box_blur(paint.outline_radius > 0 ? dilate(mask, paint.outline_radius) : mask,
                                     paint.shadow_blur);
        // Dilating and blurring enlarge the mask, and half the extra width is the margin on one
        // side. A mask 40 wide with a shadow 46 wide gives 3. The same margin is used at the top,
        // so the growth has to be equal on all sides.
        const int grown = (shadow.width - mask.width) / 2;
        put(shadow, left - grown + paint.shadow_dx, top - grown + paint.shadow_dy, {0, 0, 0}, paint.shadow_opacity);
    }
    if (paint.outline_radius > 0) {
        const Mask outline = dilate(mask, paint.outline_radius);
        // Moved up and left by the radius because the dilated mask carries that margin around the
        // original.
        put(outline, left - paint.outline_radius, top - paint.outline_radius, paint.outline, paint.outline_opacity);
    }
    put(mask, left, top, paint.fill, 1.0f);
}

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Rounds the floats to 8 bits per channel, so a trip through a surface loses precision: 0.5 is
// stored as 128 and comes back as about 0.502.
Surface to_surface(const Picture& picture)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height),
                    cairo_surface_destroy);
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Cairo may pad its rows, so rows are stepped by the stride and not by width times 4.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const float* p = &picture.rgb[static_cast<std::size_t>((y * picture.width + x) * 3)];
            unsigned char* out = data + y * stride + x * 4;
            for (int k = 0; k < 3; ++k) {
                // RGB24 pixels are 32-bit words, stored on a little-endian machine as blue, green,
                // red and an unused byte. Red, `k` = 0, therefore goes to byte 2.
                out[2 - k] = static_cast<unsigned char>(std::lround(std::clamp(p[k], 0.0f, 1.0f) * 255));
            }
            out[3] = 255;
        }
    }
    // Tells cairo that the pixels were changed behind its back; the flush above is the matching
    // step before the direct access.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// The reverse of `to_surface`, with the same byte order. The surface stays the caller's to
// destroy.
Picture from_surface(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    Picture picture(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* in = data + y * stride + x * 4;
            for (int k = 0; k < 3; ++k) {
                picture.rgb[static_cast<std::size_t>((y * picture.width + x) * 3 + k)] =
                    static_cast<float>(in[2 - k]) / 255.0f;
            }
        }
    }
    return picture;
}

}  // namespace

Picture rescaled(const Picture& picture, int width, int height, Filter filter)
{
    const Surface source = to_surface(picture);
    Surface target(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    cairo_t* cr = cairo_create(target.get());
    // Has to come before the source is set, because cairo fixes a pattern to the transformation in
    // force at that moment. Going from 288 to 576 pixels wide gives a factor of 2.
    cairo_scale(cr, static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height);
    cairo_set_source_surface(cr, source.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), filter == Filter::nearest    ? CAIRO_FILTER_NEAREST
                                                   : filter == Filter::bilinear ? CAIRO_FILTER_BILINEAR
                                                                                : CAIRO_FILTER_GOOD);
    // Repeats the edge pixels outwards. By default the filter would mix in transparent black there
    // and darken the picture's border.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    return from_surface(target.get());
}

// Encodes to memory and decodes again at the same size, which leaves the codec's block and colour
// artefacts in the pixels.
Picture jpeg_round_trip(const Picture& picture, int quality)
{
    // Serves as the encoder's input and later as the decoder's output, which works because both
    // have the same size and three channels.
    std::vector<unsigned char> rows(static_cast<std::size_t>(picture.width * picture.height * 3));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<unsigned char>(std::lround(std::clamp(picture.rgb[i], 0.0f, 1.0f) * 255));
    }
    unsigned char* encoded = nullptr;
    unsigned long encoded_size = 0;
    {
        jpeg_compress_struct compress{};
        jpeg_error_mgr errors{};
        // Has to be set before the create call, which already reports errors through it. The
        // standard handler ends the process on a fatal error, so no failure is returned to the
        // caller.
        compress.err = jpeg_std_error(&errors);
        jpeg_create_compress(&compress);
        // With a null buffer libjpeg allocates one and enlarges it as needed. The pointer and size
        // are final only after `jpeg_finish_compress`.
        jpeg_mem_dest(&compress, &encoded, &encoded_size);
        compress.image_width = static_cast<JDIMENSION>(picture.width);
        compress.image_height = static_cast<JDIMENSION>(picture.height);
        compress.input_components = 3;
        compress.in_color_space = JCS_RGB;
        // Reads `in_color_space`, so that must be set first; it also resets the quality, so
        // `jpeg_set_quality` must follow.
        jpeg_set_defaults(&compress);
        jpeg_set_quality(&compress, quality, TRUE);  // 4:2:0, libjpeg's default sampling
        jpeg_start_compress(&compress, TRUE);
        while (compress.next_scanline < compress.image_height) {
            JSAMPROW row = &rows[static_cast<std::size_t>(compress.next_scanline) * static_cast<std::size_t>(picture.width) * 3];
            jpeg_write_scanlines(&compress, &row, 1);
        }
        jpeg_finish_compress(&compress);
        jpeg_destroy_compress(&compress);
    }
    Picture out(picture.width, picture.height);
    {
        jpeg_decompress_struct decompress{};
        jpeg_error_mgr errors{};
        decompress.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&decompress);
        jpeg_mem_src(&decompress, encoded, encoded_size);
        jpeg_read_header(&decompress, TRUE);
        // Reading the header picks a default output colour space, so this choice has to stand
        // between that call and `jpeg_start_decompress`.
        decompress.out_color_space = JCS_RGB;
        jpeg_start_decompress(&decompress);
        while (decompress.output_scanline < decompress.output_height) {
            JSAMPROW row = &rows[static_cast<std::size_t>(decompress.output_scanline) * static_cast<std::size_t>(picture.width) * 3];
            jpeg_read_scanlines(&decompress, &row, 1);
        }
        jpeg_finish_decompress(&decompress);
        jpeg_destroy_decompress(&decompress);
    }
    // The buffer comes from `malloc` inside libjpeg and belongs to this function. The decoder
    // reads straight from it, so it is released only after decoding.
    std::free(encoded);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.rgb[i] = static_cast<float>(rows[i]) / 255.0f;
    }
    return out;
}

void add_grain(Picture& picture, float sigma, std::mt19937& random)
{
    std::normal_distribution<float> noise(0.0f, sigma);
    for (float& v : picture.rgb) {
        v = std::clamp(v + noise(random), 0.0f, 1.0f);
    }
}

// Returns false when cairo reports any error, such as a path it cannot write to.
bool write_png(const Picture& picture, const std::string& path)
{
    const Surface surface = to_surface(picture);
    return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace varnel::hud_families
