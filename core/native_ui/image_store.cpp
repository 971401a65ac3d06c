// SPDX-License-Identifier: MIT
#include "native_ui/image_store.hpp"

#include <filesystem>
#include <fstream>
#include <vector>

#include "bridge/path_ops.hpp"
#include "native_ui/base64.hpp"

namespace varnel {

// Makes images from raw pixels, encoded file bytes or a path, and charges their pixel bytes to an
// owner. Encoded data passes through decode, raw pixels do not, and both end in add, the one place
// where the quota is checked and the shared pointer is made. The count lives in a Usage object
// held by the map and by the deleter of each image, so it stays valid whichever goes first.
Json size_json(const RgbaImage& image)
{
    return Json{{"width", image.width}, {"height", image.height}};
}

Result<ImagePtr> ImageStore::from_rgba(std::string_view owner, std::uint32_t width, std::uint32_t height,
                                       const std::string& rgba)
{
    // Four bytes per pixel, so a 2x1 image needs 8. base64_decode refuses more than that, which
    // leaves too few bytes for the comparison below to catch.
    const auto needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    auto bytes = base64_decode(rgba, needed);
    if (!bytes) {
        return make_error("rgba: " + bytes.error());
    }
    if (bytes->size() != needed) {
        return make_error("rgba: " + std::to_string(bytes->size()) + " bytes, but a " + std::to_string(width) + "x" +
                          std::to_string(height) + " image needs " + std::to_string(needed));
    }
    return add(owner, RgbaImage{width, height, std::move(bytes).value()});
}

Result<ImagePtr> ImageStore::from_bytes(std::string_view owner, const std::string& text)
{
    // This limit is on the encoded file; the pixels are counted in add, after decoding.
    auto bytes = base64_decode(text, limits_.file_bytes);
    if (!bytes) {
        return make_error("image bytes: " + bytes.error());
    }
    return decode(owner, *bytes);
}

Result<ImagePtr> ImageStore::from_path(std::string_view owner, const std::string& path)
{
    const auto resolving = path_resolve({path}, native_path_style());
    if (!resolving) {
        return make_error(resolving.error());
    }
    const std::string& resolved = *resolving;
    // The pages' text is UTF-8, which a narrow path on Windows would read in the ANSI code page.
    const std::filesystem::path file(std::u8string(resolved.begin(), resolved.end()));
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // status follows links, so a link to a regular file passes, while a directory is refused
    // before it is opened.
    if (ec || !std::filesystem::is_regular_file(status)) {
        return make_error("read " + resolved + ": " + (ec ? ec.message() : "not a regular file"));
    }
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        return make_error("read " + resolved + ": " + ec.message());
    }
    if (size > limits_.file_bytes) {
        return make_error("read " + resolved + ": larger than " + std::to_string(limits_.file_bytes) + " bytes");
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    // Exactly `size` bytes must arrive: a file that shrank after it was measured fails here
    // instead of leaving zeros at the end.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        return make_error("read " + resolved + ": cannot read the file");
    }
    return decode(owner, bytes);
}

Result<ImagePtr> ImageStore::decode(std::string_view owner, std::span<const std::uint8_t> bytes)
{
    auto image = decoder_.decode(bytes, limits_.side);
    if (!image) {
        return make_error("decode image: " + image.error());
    }
    // The platform's decoder is trusted only as far as it can be checked.
    if (image->width == 0 || image->height == 0 || image->width > limits_.side || image->height > limits_.side ||
        image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
        return make_error("decode image: unusable result");
    }
    return add(owner, std::move(image).value());
}

Result<ImagePtr> ImageStore::add(std::string_view owner, RgbaImage image)
{
    auto& usage = usage_[std::string(owner)];
    if (!usage) {
        usage = std::make_shared<Usage>();
    }
    const std::size_t bytes = image.rgba.size();
    // With the default limits a 4096x4096 image is 67108864 bytes, exactly the 64 MiB a page may
    // hold, so it fits only when nothing else is held.
    if (usage->bytes + bytes > limits_.bytes_per_page) {
        return make_error("too much image data held (" + std::to_string(limits_.bytes_per_page) +
                          " bytes); close some images first");
    }
    usage->bytes += bytes;
    // The deleter keeps its own reference to the count, so the bytes are given back to the right
    // object even after release_owner has dropped it from the map.
    return ImagePtr(new RgbaImage(std::move(image)), [usage, bytes](const RgbaImage* p) {
        usage->bytes -= bytes;
        delete p;
    });
}

// Only the map's reference goes. A later page under the same owner name gets a fresh count from
// add.
void ImageStore::release_owner(std::string_view owner)
{
    if (const auto it = usage_.find(owner); it != usage_.end()) {
        usage_.erase(it);
    }
}

std::size_t ImageStore::bytes_held(std::string_view owner) const
{
    const auto it = usage_.find(owner);
    return it == usage_.end() ? 0 : it->second->bytes;
}

}  // namespace varnel
