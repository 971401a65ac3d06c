// SPDX-License-Identifier: MIT
#include "native_ui/pixbuf_images.hpp"

#include <algorithm>
#include <string>

namespace varnel {

namespace {

// Converts between encoded image bytes, the core's tightly packed RGBA images and GdkPixbuf.
// Decoding feeds a loader in slices while its size signal reports through a shared SizeCheck, then
// brings the result to four 8-bit channels and copies it row by row. The other direction copies
// the pixels into a new pixbuf, scaled if it must fit a size, which the caller owns.
struct SizeCheck {
    std::uint32_t max_side = 0;
    bool too_large = false;
};

// Called once the header is read, before any pixel is decoded: a small file that claims a huge
// size is refused here instead of being allocated.
void on_size_prepared(GdkPixbufLoader*, int width, int height, gpointer data)
{
    auto* check = static_cast<SizeCheck*>(data);
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > check->max_side ||
        static_cast<std::uint32_t>(height) > check->max_side) {
        check->too_large = true;
    }
}

// Consumes `error`: the text is copied before the error is freed, and the fallback serves when
// there is no message.
std::string take_message(GError* error, const char* fallback)
{
    std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
    if (error != nullptr) {
        g_error_free(error);
    }
    return text;
}

}  // namespace

Result<RgbaImage> PixbufImageDecoder::decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side)
{
    if (bytes.empty()) {
        return make_error("no bytes");
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    SizeCheck check{max_side, false};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(&on_size_prepared), &check);
    GError* error = nullptr;
    // In slices, so that decoding stops as soon as the header has given a size that is refused.
    constexpr std::size_t kSlice = 64 * 1024;
    bool written = true;
    // 150000 bytes go in as slices of 65536, 65536 and 18928. The loop ends early on a write error
    // or a refused size.
    for (std::size_t at = 0; at < bytes.size() && written && !check.too_large; at += kSlice) {
        written = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(kSlice, bytes.size() - at), &error) != 0;
    }
    // A loader has to be closed before its last reference goes, even after a failure. If a write
    // failed, `error` is already set and must not be set again, so close gets null. After good
    // writes, close is what reports data that ends too soon.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) != 0;
    if (!written || !closed || check.too_large) {
        g_object_unref(loader);
        if (check.too_large) {
            if (error != nullptr) {
                g_error_free(error);
            }
            return make_error("image larger than " + std::to_string(max_side) + " pixels on a side");
        }
        return make_error(take_message(error, "not a PNG, ICO or JPEG image"));
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf == nullptr) {
        g_object_unref(loader);
        return make_error("not a PNG, ICO or JPEG image");
    }
    // Always four channels of 8 bits, whatever the file held.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    // The loader owns `pixbuf`, while `rgba` is a new object, so the loader can go now.
    g_object_unref(loader);
    if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
        if (rgba != nullptr) {
            g_object_unref(rgba);
        }
        return make_error("unsupported pixel format");
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    image.rgba.resize(row * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // The stride may be larger than width * 4, so each row is copied from its own offset and
        // any padding is left behind.
        std::copy_n(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), row,
                    image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row));
    }
    g_object_unref(rgba);
    return image;
}

GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image)
{
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width) * 4);
    // The pixbuf holds its own reference to the bytes, which are themselves a copy of the image.
    g_bytes_unref(bytes);
    return pixbuf;
}

GdkPixbuf* pixbuf_fitting(const RgbaImage& image, int size, bool grow)
{
    GdkPixbuf* full = pixbuf_from_rgba(image);
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    // With size 22, a 16x16 image is returned unscaled unless `grow` is set, and a 22x10 image is
    // returned unscaled either way.
    if ((w <= size && h <= size && !grow) || std::max(w, h) == size) {
        return full;
    }
    const double scale = static_cast<double>(size) / std::max(w, h);
    // The longer side becomes `size` and the other follows: 256x64 into 128 gives 128x32. At
    // 1000x3 the short side would come to 0, which GdkPixbuf does not accept, so it is held at 1.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, std::max(1, static_cast<int>(w * scale)),
                                                std::max(1, static_cast<int>(h * scale)), grow ? GDK_INTERP_NEAREST : GDK_INTERP_BILINEAR);
    g_object_unref(full);
    return scaled;
}

}  // namespace varnel
