// SPDX-License-Identifier: MIT
#include "native_ui/wic_images.hpp"

#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace varnel::win {

namespace {

using Microsoft::WRL::ComPtr;

// Carries images both ways between encoded files, plain RGBA and GDI handles. Decoding recognises
// the signature, opens the matching WIC decoder, picks a frame, checks its size and only then
// converts and copies the pixels. For display, an RGBA image is premultiplied and scaled by a WIC
// chain, copied into a DIB section, and wrapped in an icon if one is wanted. Both ways share the
// factory kept by factory(). Decoding reports failures as error text, the bitmap and icon
// functions as a null handle.
std::string hresult_text(HRESULT hr)
{
    // "0x", eight hex digits and the terminator take 11 of the 16 bytes; E_FAIL reads 0x80004005.
    char text[16] = {};
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// One factory for the thread's lifetime: made on first use, once COM is up.
Result<IWICImagingFactory*> factory()
{
    // A failed creation leaves this empty, so the next call tries again; after a success the same
    // object is returned.
    static ComPtr<IWICImagingFactory> made;
    if (!made) {
        const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(made.ReleaseAndGetAddressOf()));
        if (FAILED(hr)) {
            return make_error("the Windows Imaging Component is missing (" + hresult_text(hr) + ")");
        }
    }
    // The static keeps the reference: callers borrow the pointer and must not release it.
    return made.Get();
}

// Used for error texts only. decode() refuses `unknown` before it asks for a name.
const char* format_name(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return "PNG";
    case ImageFormat::ico:
        return "ICO";
    case ImageFormat::jpeg:
        return "JPEG";
    case ImageFormat::unknown:
        break;
    }
    return "image";
}

// The reference is to a GUID constant of the Windows SDK, so it stays valid after the call. PNG
// also stands in for `unknown`, which decode() has turned away by then.
const GUID& container_of(ImageFormat format)
{
    switch (format) {
    case ImageFormat::ico:
        return GUID_ContainerFormatIco;
    case ImageFormat::jpeg:
        return GUID_ContainerFormatJpeg;
    case ImageFormat::png:
    case ImageFormat::unknown:
        break;
    }
    return GUID_ContainerFormatPng;
}

// Looks the frame's pixel format up in WIC's component registry. A failure at any step gives 0, so
// such a frame loses a tie against one of the same area whose depth is known.
UINT bits_per_pixel(IWICImagingFactory* wic, IWICBitmapFrameDecode* frame)
{
    WICPixelFormatGUID format{};
    ComPtr<IWICComponentInfo> info;
    ComPtr<IWICPixelFormatInfo> pixel_info;
    UINT bits = 0;
    if (SUCCEEDED(frame->GetPixelFormat(&format)) && SUCCEEDED(wic->CreateComponentInfo(format, &info)) &&
        SUCCEEDED(info.As(&pixel_info))) {
        pixel_info->GetBitsPerPixel(&bits);
    }
    return bits;
}

// The frame a page gets: the only one of a PNG or JPEG; of an icon, the largest, then the deepest.
Result<ComPtr<IWICBitmapFrameDecode>> pick_frame(IWICImagingFactory* wic, IWICBitmapDecoder* decoder)
{
    UINT count = 0;
    if (FAILED(decoder->GetFrameCount(&count)) || count == 0) {
        return make_error("no image in the file");
    }
    ComPtr<IWICBitmapFrameDecode> best;
    std::uint64_t best_area = 0;
    UINT best_bits = 0;
    for (UINT index = 0; index < count; ++index) {
        ComPtr<IWICBitmapFrameDecode> frame;
        UINT width = 0;
        UINT height = 0;
        // An entry that cannot be opened or measured is passed over, so one damaged size in an
        // icon does not cost the others.
        if (FAILED(decoder->GetFrame(index, &frame)) || FAILED(frame->GetSize(&width, &height))) {
            continue;
        }
        // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
        const std::uint64_t area = static_cast<std::uint64_t>(width) * height;
        // Depth only breaks ties, so a single frame is spared the lookup.
        const UINT bits = count > 1 ? bits_per_pixel(wic, frame.Get()) : 0;
        // Given 32x32 at 4 bits, 32x32 at 32 bits and 16x16 at 32 bits, the second wins: same area
        // as the first but deeper, and larger than the third. On a full tie the earlier frame
        // stays.
        if (!best || area > best_area || (area == best_area && bits > best_bits)) {
            best = frame;
            best_area = area;
            best_bits = bits;
        }
    }
    if (!best) {
        return make_error("no readable image in the file");
    }
    return best;
}

}  // namespace

ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes)
{
    // The length is compared first, so input shorter than the signature is a mismatch and is not
    // read past its end.
    const auto starts_with = [&](std::initializer_list<std::uint8_t> magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    if (starts_with({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return ImageFormat::png;
    }
    if (starts_with({0xFF, 0xD8, 0xFF})) {
        return ImageFormat::jpeg;
    }
    // ICONDIR: reserved 0, type 1 (icon), then a non-zero count.
    if (starts_with({0, 0, 1, 0}) && bytes.size() >= 6 && (bytes[4] != 0 || bytes[5] != 0)) {
        // The count is little-endian: 00 00 01 00 02 00 announces two images. Only these six bytes
        // are looked at here; whether the entries hold up is left to the decoder.
        return ImageFormat::ico;
    }
    return ImageFormat::unknown;
}

Result<RgbaImage> WicImageDecoder::decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side)
{
    if (bytes.empty()) {
        return make_error("no bytes");
    }
    const ImageFormat format = sniff_image_format(bytes);
    if (format == ImageFormat::unknown) {
        return make_error("not a PNG, ICO or JPEG image");
    }
    // WIC takes the length as a DWORD; a longer span would be cut short by the cast below.
    if (bytes.size() > MAXDWORD) {
        return make_error("image file too large");
    }
    auto wic = factory();
    if (!wic) {
        return make_error(wic.error());
    }
    // Ends in an open parenthesis, which each use closes after adding its detail.
    const std::string broken = std::string("broken ") + format_name(format) + " image (";
    ComPtr<IWICStream> stream;
    // The stream refers to the caller's bytes without copying them, so they must stay in place
    // until CopyPixels at the end. The stream, decoder and frame are all local and do not outlive
    // the span.
    HRESULT hr = (*wic)->CreateStream(&stream);
    if (SUCCEEDED(hr)) {
        // WIC only reads from the memory it is given.
        hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    }
    if (FAILED(hr)) {
        return make_error("cannot read the bytes (" + hresult_text(hr) + ")");
    }
    ComPtr<IWICBitmapDecoder> decoder;
    // Made for the sniffed container, not chosen by WIC from the content, so no other codec
    // installed on the machine gets to handle the bytes.
    hr = (*wic)->CreateDecoder(container_of(format), nullptr, &decoder);
    if (SUCCEEDED(hr)) {
        hr = decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand);
    }
    if (FAILED(hr)) {
        return make_error(broken + hresult_text(hr) + ")");
    }
    auto frame = pick_frame(*wic, decoder.Get());
    if (!frame) {
        return make_error(broken + frame.error() + ")");
    }
    // The header's size is checked before any pixel is decoded: a small file that claims a huge
    // size is refused here instead of being allocated.
    UINT width = 0;
    UINT height = 0;
    // The limit is inclusive: with max_side 256, 256 x 100 passes and 257 x 1 is refused.
    if (FAILED((*frame)->GetSize(&width, &height)) || width == 0 || height == 0 || width > max_side ||
        height > max_side) {
        return make_error("image larger than " + std::to_string(max_side) + " pixels on a side");
    }
    // Always four channels of 8 bits, straight alpha, whatever the file held.
    ComPtr<IWICBitmapSource> rgba;
    hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame->Get(), &rgba);
    if (FAILED(hr)) {
        return make_error("unsupported pixel format (" + hresult_text(hr) + ")");
    }
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Rows are packed without padding: 3 x 2 pixels take a stride of 12 and 24 bytes in all.
    // fitted_pbgra() insists on exactly this size.
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    hr = rgba->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()), image.rgba.data());
    if (FAILED(hr)) {
        return make_error(broken + hresult_text(hr) + ")");
    }
    return image;
}

namespace {

// The image fitted into `size` x `size` as premultiplied BGRA: WIC converts and scales.
Result<ComPtr<IWICBitmapSource>> fitted_pbgra(const RgbaImage& image, int size, Fit fit, UINT& width, UINT& height)
{
    auto wic = factory();
    if (!wic) {
        return make_error(wic.error());
    }
    // WIC is told the dimensions and the stride separately from the buffer, so a pixel vector that
    // does not match them is turned away first.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        return make_error("empty image");
    }
    ComPtr<IWICBitmap> source;
    HRESULT hr = (*wic)->CreateBitmapFromMemory(image.width, image.height, GUID_WICPixelFormat32bppRGBA,
                                                image.width * 4, static_cast<UINT>(image.rgba.size()),
                                                const_cast<BYTE*>(image.rgba.data()), &source);
    // Premultiplied before scaling, so the colour hidden in fully transparent pixels does not
    // bleed into the edges when neighbours are averaged.
    ComPtr<IWICBitmapSource> premultiplied;
    if (SUCCEEDED(hr)) {
        hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, source.Get(), &premultiplied);
    }
    if (FAILED(hr)) {
        return make_error("cannot convert the image (" + hresult_text(hr) + ")");
    }
    // The longer side sets the scale for both, which keeps the proportions.
    const UINT longest = std::max(image.width, image.height);
    const auto target = static_cast<UINT>(size);
    width = image.width;
    height = image.height;
    // Already the right size, or smaller and not to be enlarged: width and height stay those of
    // the image.
    if (longest == target || (longest < target && fit == Fit::shrink)) {
        return ComPtr<IWICBitmapSource>(premultiplied);
    }
    // Fitting 100 x 40 into 16 gives 16 x 6, as 40 * 16 / 100 rounds down. A 1000 x 10 strip would
    // get height 0, which the lower bound raises to 1. The product is taken in 64 bits so that it
    // cannot wrap.
    width = std::max(1U, static_cast<UINT>(static_cast<std::uint64_t>(image.width) * target / longest));
    height = std::max(1U, static_cast<UINT>(static_cast<std::uint64_t>(image.height) * target / longest));
    ComPtr<IWICBitmapScaler> scaler;
    hr = (*wic)->CreateBitmapScaler(&scaler);
    if (SUCCEEDED(hr)) {
        // Enlarging with nearest neighbour keeps the hard edges of small icons; shrinking with
        // Fant averages the source pixels, so thin lines do not drop out.
        hr = scaler->Initialize(premultiplied.Get(), width, height,
                                fit == Fit::grow && longest < target ? WICBitmapInterpolationModeNearestNeighbor
                                                                     : WICBitmapInterpolationModeFant);
    }
    if (FAILED(hr)) {
        return make_error("cannot scale the image (" + hresult_text(hr) + ")");
    }
    return ComPtr<IWICBitmapSource>(scaler);
}

}  // namespace

HBITMAP premultiplied_bitmap(const RgbaImage& image, int size, Fit fit, Canvas canvas)
{
    // Checked before the casts to UINT, which would turn -1 into a huge size.
    if (size <= 0) {
        return nullptr;
    }
    UINT width = 0;
    UINT height = 0;
    auto fitted = fitted_pbgra(image, size, fit, width, height);
    if (!fitted) {
        return nullptr;
    }
    // A 16 x 6 image for size 16 gets a 16 x 16 canvas when square, and one of its own 16 x 6
    // otherwise.
    const UINT canvas_width = canvas == Canvas::square ? std::max(width, static_cast<UINT>(size)) : width;
    const UINT canvas_height = canvas == Canvas::square ? std::max(height, static_cast<UINT>(size)) : height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(canvas_width);
    info.bmiHeader.biHeight = -static_cast<LONG>(canvas_height);  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        return nullptr;
    }
    // A fresh DIB section is zeroed: what the image does not cover stays transparent.
    const UINT left = (canvas_width - width) / 2;
    // For that 16 x 6 image on the square, left is 0 and top is 5, so copying starts (5 * 16 + 0)
    // * 4 = 320 bytes in.
    const UINT top = (canvas_height - height) / 2;
    auto* start = static_cast<BYTE*>(bits) + (static_cast<std::size_t>(top) * canvas_width + left) * 4;
    // The canvas's stride, not the image's: each copied row then lands below the last, with the
    // margins skipped.
    const UINT stride = canvas_width * 4;
    // The last row counts only up to the image's right edge. A 6 x 16 image on a 16 x 16 canvas
    // starts at byte 20 and spans 64 * 15 + 24 = 984 bytes, ending at 1004 of 1024; 16 full
    // strides from there would run past the end.
    const UINT span = stride * (height - 1) + width * 4;
    if (FAILED((*fitted)->CopyPixels(nullptr, stride, span, start))) {
        DeleteObject(bitmap);
        return nullptr;
    }
    GdiFlush();
    return bitmap;
}

HICON icon_from_rgba(const RgbaImage& image, int size)
{
    // The square canvas makes the colour bitmap exactly as large as the mask below, whatever the
    // image's proportions.
    HBITMAP color = premultiplied_bitmap(image, size, Fit::grow, Canvas::square);
    if (color == nullptr) {
        return nullptr;
    }
    // With a 32-bit colour bitmap the alpha channel is the shape; the mask (all zeros) is only
    // required. Its rows are padded to 16 bits.
    const std::vector<BYTE> zeros(static_cast<std::size_t>((size + 15) / 16 * 2) * static_cast<std::size_t>(size), 0);
    // For size 20 a mask row takes (20 + 15) / 16 * 2 = 4 bytes, 80 in all.
    HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not the icon was
    // made.
    DeleteObject(color);
    if (mask != nullptr) {
        DeleteObject(mask);
    }
    return icon;
}

}  // namespace varnel::win
