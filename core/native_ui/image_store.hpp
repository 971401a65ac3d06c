// SPDX-License-Identifier: MIT
#pragma once
// Images pages make: from RGBA pixels, from image file bytes, or from a file. The decoder is told
// the largest side before it decodes, and what each page holds in pixels is bounded; an image
// gives its share back when the last holder (a handle, a menu item, a tray icon) lets it go,
// also after its page has gone.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "json.hpp"
#include "ports/native_ui.hpp"

namespace varnel {

using ImagePtr = std::shared_ptr<const RgbaImage>;

struct ImageLimits {
    std::size_t bytes_per_page = std::size_t{64} << 20U;
    std::size_t file_bytes = std::size_t{16} << 20U;
    std::uint32_t side = 4096;
};

class ImageStore {
public:
    ImageStore(ImageDecoder& decoder, ImageLimits limits) : decoder_(decoder), limits_(limits) {}

    // `rgba`: base64 text of width * height * 4 bytes.
    Result<ImagePtr> from_rgba(std::string_view owner, std::uint32_t width, std::uint32_t height,
                               const std::string& rgba);
    // `bytes`: base64 text of a PNG, ICO or JPEG file.
    Result<ImagePtr> from_bytes(std::string_view owner, const std::string& bytes);
    // Resolved as path.resolve does; read with the user's own rights.
    Result<ImagePtr> from_path(std::string_view owner, const std::string& path);

    // The page has gone: its images still held elsewhere no longer count against the next page.
    void release_owner(std::string_view owner);
    std::size_t bytes_held(std::string_view owner) const;

    const ImageLimits& limits() const { return limits_; }

private:
    struct Usage {
        std::size_t bytes = 0;
    };

    Result<ImagePtr> decode(std::string_view owner, std::span<const std::uint8_t> bytes);
    Result<ImagePtr> add(std::string_view owner, RgbaImage image);

    ImageDecoder& decoder_;
    ImageLimits limits_;
    std::map<std::string, std::shared_ptr<Usage>, std::less<>> usage_;
};

Json size_json(const RgbaImage& image);

}  // namespace varnel
