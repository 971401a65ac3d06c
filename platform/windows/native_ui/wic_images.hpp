// SPDX-License-Identifier: MIT
#pragma once
// Images through the Windows Imaging Component (windowscodecs): decoding page bytes, and turning
// the core's RGBA images into the premultiplied bitmaps and icons that menus and the tray show.
// Every function here runs on a thread where COM is initialised (the UI thread).

#include <windows.h>

#include "ports/native_ui.hpp"

namespace varnel::win {

// PNG, ICO and JPEG only, whatever else WIC could read, so that pages get the same answers as on
// Linux. Of an icon file, the largest (then the deepest) image is taken, as GdkPixbuf does.
class WicImageDecoder final : public ImageDecoder {
public:
    Result<RgbaImage> decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) override;
};

// Whether `bytes` start like a PNG, an ICO or a JPEG file.
enum class ImageFormat { unknown, png, ico, jpeg };
ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes);

// A 32-bit top-down DIB section of premultiplied BGRA, the image scaled down to fit `size` x
// `size` (and up to it with `grow`), centred on a transparent square when `square`. Null when it
// cannot be made. The caller deletes it with DeleteObject.
enum class Fit { unknown, shrink, grow };
enum class Canvas { unknown, image, square };
HBITMAP premultiplied_bitmap(const RgbaImage& image, int size, Fit fit, Canvas canvas);

// An icon of `size` x `size` showing the image (fitted and centred). Null when it cannot be made;
// the caller destroys it with DestroyIcon.
HICON icon_from_rgba(const RgbaImage& image, int size);

}  // namespace varnel::win
