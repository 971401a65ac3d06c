// SPDX-License-Identifier: MIT
// The Windows decoder for image_dump.cpp: WIC, on a thread with COM, as the shell's UI thread is.

#include <objbase.h>

#include <memory>

#include "native_ui/wic_images.hpp"

namespace varnel::test {

std::unique_ptr<ImageDecoder> make_image_decoder()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    return std::make_unique<win::WicImageDecoder>();
}

}  // namespace varnel::test
