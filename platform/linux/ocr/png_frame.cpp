// SPDX-License-Identifier: MIT
// PNG files into frames, through cairo (already there with GTK).

#include <cairo.h>

#include <cstring>
#include <memory>

#include "hud_platform.hpp"

namespace varnel {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

}  // namespace

Result<HudFrame> load_png_frame(const std::string& path)
{
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> loaded(cairo_image_surface_create_from_png(path.c_str()));
    if (cairo_surface_status(loaded.get()) != CAIRO_STATUS_SUCCESS) {
        return make_error(path + ": " + cairo_status_to_string(cairo_surface_status(loaded.get())));
    }
    const int width = cairo_image_surface_get_width(loaded.get());
    const int height = cairo_image_surface_get_height(loaded.get());
    // Draw onto an opaque black surface: one layout (native-endian 0xXXRRGGBB, which is B, G, R, X
    // in memory on little-endian machines) whatever the file held, and transparency flattened.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> flat(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(flat.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, loaded.get(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(flat.get());

    HudFrame frame;
    frame.width = static_cast<std::uint32_t>(width);
    frame.height = static_cast<std::uint32_t>(height);
    frame.pixels.resize(std::size_t{frame.width} * frame.height * 4);
    const unsigned char* data = cairo_image_surface_get_data(flat.get());
    const int stride = cairo_image_surface_get_stride(flat.get());
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = row[x];
            auto* out = &frame.pixels[(static_cast<std::size_t>(y) * frame.width + static_cast<std::size_t>(x)) * 4];
            out[0] = static_cast<std::uint8_t>(pixel & 0xFF);
            out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
            out[2] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
            out[3] = 255;
        }
    }
    return frame;
}

}  // namespace varnel
