// SPDX-License-Identifier: MIT
// The Linux decoder for image_dump.cpp: GdkPixbuf, as the Linux shell uses it.

#include <memory>

#include "native_ui/pixbuf_images.hpp"

namespace varnel::test {

std::unique_ptr<ImageDecoder> make_image_decoder()
{
    return std::make_unique<PixbufImageDecoder>();
}

}  // namespace varnel::test
