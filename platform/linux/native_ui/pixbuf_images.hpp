// SPDX-License-Identifier: MIT
#pragma once
// Images through GdkPixbuf (pkg-config: gdk-pixbuf-2.0): decoding page bytes, and turning the
// core's RGBA images into pixbufs and PNG bytes for menus and tray icons.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "ports/native_ui.hpp"

namespace varnel {

class PixbufImageDecoder : public ImageDecoder {
public:
    Result<RgbaImage> decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) override;
};

// A new pixbuf holding a copy of the pixels; the caller unrefs it.
GdkPixbuf* pixbuf_from_rgba(const RgbaImage& image);
// The image scaled down to fit `size` x `size` (and up to it with `grow`), for menu items and
// tray icons.
GdkPixbuf* pixbuf_fitting(const RgbaImage& image, int size, bool grow = false);

}  // namespace varnel
