// SPDX-License-Identifier: MIT
// PNG files into frames, through the Windows Imaging Component.

#include <windows.h>
#include <wincodec.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "hud_platform.hpp"
#include "util/win_text.hpp"

namespace varnel {

namespace {

// The same limits as the Linux reader: an 8K window is the largest we expect, and a header may
// claim far more than that in a few bytes.
constexpr std::uint32_t kMaxSide = 16384;
// Needed besides the side limit: 16384x16384 passes that one but has 268,435,456 pixels. An 8K
// image of 7680x4320 has 33,177,600 and fits. The limit also keeps the buffer at 160,000,000 bytes
// or less, which fits the UINT that CopyPixels takes.
constexpr std::uint64_t kMaxPixels = 40'000'000;

constexpr std::array<unsigned char, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

template <class T>
struct Releaser {
    // unique_ptr calls its deleter only for a non-null pointer, so no test is needed here.
    void operator()(T* object) const { object->Release(); }
};
template <class T>
using ComPtr = std::unique_ptr<T, Releaser<T>>;

template <class T>
ComPtr<T> take(T* object)
{
    // Takes over the reference the COM call handed out and adds none of its own.
    return ComPtr<T>(object);
}

// COM for the calling thread while it lives; a thread already in COM keeps its model.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope()
    {
        // Each successful CoInitializeEx needs one CoUninitialize, including S_FALSE, which means
        // COM was already initialised in this mode. RPC_E_CHANGED_MODE is a failure code and added
        // nothing to undo, though usable() accepts it.
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

Result<void> check_png_file(const std::string& path)
{
    std::ifstream file(std::filesystem::path(win::to_wide(path)), std::ios::binary);
    if (!file) {
        return make_error(path + ": cannot open");
    }
    std::array<char, kPngSignature.size()> head{};
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the signature, even an empty one, is caught by the count and reported as
    // not a PNG.
    if (file.gcount() != static_cast<std::streamsize>(head.size()) ||
        std::memcmp(head.data(), kPngSignature.data(), head.size()) != 0) {
        return make_error(path + ": not a PNG");
    }
    return {};
}

std::string hresult_text(HRESULT result)
{
    return win::error_text(static_cast<unsigned long>(result));
}

}  // namespace

Result<HudFrame> load_png_frame(const std::string& path)
{
    // WIC picks a decoder by content and would open other image formats too; this test restricts
    // the input to PNG before COM is started.
    if (auto checked = check_png_file(path); !checked) {
        return make_error(checked.error());
    }
    // Declared before the COM pointers, so it is destroyed after them: every object is released
    // before CoUninitialize runs.
    ComScope com;
    if (!com.usable()) {
        return make_error(path + ": COM is not available");
    }
    IWICImagingFactory* factory_raw = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(&factory_raw));
    if (FAILED(hr)) {
        return make_error(path + ": no image decoder: " + hresult_text(hr));
    }
    auto factory = take(factory_raw);
    IWICBitmapDecoder* decoder_raw = nullptr;
    const std::wstring wide_path = win::to_wide(path);
    hr = factory->CreateDecoderFromFilename(wide_path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                            &decoder_raw);
    if (FAILED(hr)) {
        return make_error(path + ": damaged PNG (" + hresult_text(hr) + ")");
    }
    auto decoder = take(decoder_raw);
    IWICBitmapFrameDecode* source_raw = nullptr;
    if (hr = decoder->GetFrame(0, &source_raw); FAILED(hr)) {
        return make_error(path + ": damaged PNG (" + hresult_text(hr) + ")");
    }
    auto source = take(source_raw);
    UINT width = 0;
    UINT height = 0;
    if (hr = source->GetSize(&width, &height); FAILED(hr) || width == 0 || height == 0) {
        return make_error(path + ": damaged PNG");
    }
    // Checked before any pixel memory is allocated. One factor is widened to 64 bits first, so the
    // product cannot wrap.
    if (width > kMaxSide || height > kMaxSide || std::uint64_t{width} * height > kMaxPixels) {
        return make_error(path + ": image too large (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    }
    // Premultiplied BGRA with the alpha then set opaque: transparency flattened onto black, as
    // the Linux reader draws onto a black surface.
    IWICBitmapSource* converted_raw = nullptr;
    if (hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, source.get(), &converted_raw); FAILED(hr)) {
        return make_error(path + ": cannot convert its pixels: " + hresult_text(hr));
    }
    auto converted = take(converted_raw);
    HudFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(std::size_t{width} * height * 4);
    // A null rectangle means the whole image, and the stride has no padding. For 1920x1080 the
    // stride is 7680 and the buffer holds 8,294,400 bytes.
    hr = converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(frame.pixels.size()), frame.pixels.data());
    if (FAILED(hr)) {
        return make_error(path + ": damaged PNG (" + hresult_text(hr) + ")");
    }
    // Must follow the conversion: the colours are already multiplied by alpha, so a
    // half-transparent white pixel stays mid-grey once it is opaque.
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) {
        frame.pixels[i] = 255;
    }
    return frame;
}

}  // namespace varnel
