// SPDX-License-Identifier: MIT
// Decodes each file named on the command line with this system's image decoder and prints one
// line per file: "NAME WIDTH HEIGHT RGBA-AS-HEX", or "NAME error TEXT". The same program is built
// against the Linux and the Windows decoder, and test_image_parity.py compares their lines.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ports/native_ui.hpp"

namespace varnel::test {

// Defined once per system (image_dump_wic.cpp, image_dump_pixbuf.cpp).
std::unique_ptr<ImageDecoder> make_image_decoder();

}  // namespace varnel::test

int main(int argc, char** argv)
{
    constexpr std::uint32_t kMaxSide = 4096;  // the shell's limit
    auto decoder = varnel::test::make_image_decoder();
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name(argv[i]);
        name = name.substr(name.find_last_of("/\\") + 1);
        const auto image = decoder->decode(bytes, kMaxSide);
        if (!image) {
            std::printf("%s error %s\n", name.c_str(), image.error().c_str());
            continue;
        }
        std::string hex;
        hex.reserve(image->rgba.size() * 2);
        for (const std::uint8_t byte : image->rgba) {
            static constexpr char kDigits[] = "0123456789abcdef";
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 0xF];
        }
        std::printf("%s %u %u %s\n", name.c_str(), static_cast<unsigned>(image->width),
                    static_cast<unsigned>(image->height), hex.c_str());
    }
    return 0;
}
