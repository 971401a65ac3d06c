// SPDX-License-Identifier: MIT
// PNG files into frames, through cairo (already there with GTK).

#include <cairo.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "hud_platform.hpp"

namespace varnel {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

constexpr std::array<unsigned char, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Cairo reports most libpng failures, a file that is no PNG at all included, as "out of memory";
// looking at the file first says what is really wrong with it.
Result<void> check_png_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return make_error(path + ": cannot open: " + std::strerror(errno));
    }
    std::array<char, kPngSignature.size()> head{};
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (file.gcount() != static_cast<std::streamsize>(head.size()) ||
        std::memcmp(head.data(), kPngSignature.data(), head.size()) != 0) {
        return make_error(path + ": not a PNG");
    }
    return {};
}

// The biggest game window we expect is 8K (7680 x 4320, 33 million pixels). A PNG header can claim
// up to 2^31 pixels a side in a few bytes, and cairo would allocate for it before reading a row.
constexpr std::uint32_t kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = 40'000'000;

std::uint32_t big_endian_u32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Checks the size in the header (the IHDR chunk always comes first) before anything is decoded.
Result<void> check_png_size(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    unsigned char header[24];
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header ||
        std::memcmp(header + 12, "IHDR", 4) != 0) {
        return {};  // cairo says what is wrong with it
    }
    const std::uint32_t width = big_endian_u32(header + 16);
    const std::uint32_t height = big_endian_u32(header + 20);
    if (width > kMaxSide || height > kMaxSide || std::uint64_t{width} * height > kMaxPixels) {
        return make_error(path + ": image too large (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    }
    return {};
}

}  // namespace

Result<HudFrame> load_png_frame(const std::string& path)
{
    if (auto checked = check_png_file(path); !checked) {
        return make_error(checked.error());
    }
    if (auto size = check_png_size(path); !size) {
        return make_error(size.error());
    }
    Surface loaded(cairo_image_surface_create_from_png(path.c_str()));
    if (const cairo_status_t status = cairo_surface_status(loaded.get()); status != CAIRO_STATUS_SUCCESS) {
        // The signature was right, so this is (cairo's word for) a damaged or cut-off file.
        return make_error(path + ": damaged PNG (" + cairo_status_to_string(status) + ")");
    }
    const int width = cairo_image_surface_get_width(loaded.get());
    const int height = cairo_image_surface_get_height(loaded.get());
    // Draw onto an opaque black surface: one layout (native-endian 0xXXRRGGBB, which is B, G, R, X
    // in memory on little-endian machines) whatever the file held, and transparency flattened.
    Surface flat(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (const cairo_status_t status = cairo_surface_status(flat.get()); status != CAIRO_STATUS_SUCCESS) {
        return make_error(path + ": " + std::to_string(width) + "x" + std::to_string(height) +
                          " pixels: " + cairo_status_to_string(status));
    }
    cairo_t* cr = cairo_create(flat.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, loaded.get(), 0, 0);
    cairo_paint(cr);
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    if (drawn != CAIRO_STATUS_SUCCESS) {
        return make_error(path + ": " + cairo_status_to_string(drawn));
    }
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
