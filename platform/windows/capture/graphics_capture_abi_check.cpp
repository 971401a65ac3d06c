// SPDX-License-Identifier: MIT
// Compiled, never linked: our declarations of the capture interfaces against the Windows SDK's own
// headers (windows_sdk_abi.h, written from them by scripts/windows/windows-sdk-abi.py). A method in
// another slot, a missing or extra method, another base or another interface id fails the build.

#include <string_view>
#include <type_traits>

#include "capture/graphics_capture_abi.hpp"
#include "windows_sdk_abi.h"

namespace varnel::wgc {
namespace {

#define VARNEL_WGC_NAME(name, parameters) #name ","

template <class Ours>
constexpr std::string_view base_name()
{
    if constexpr (std::is_base_of_v<IInspectable, Ours>) {
        return "IInspectable";
    } else {
        return "IUnknown";
    }
}

// Ours: our interface; methods: its method list; sdk: the SDK's name for it.
#define VARNEL_WGC_CHECK(Ours, methods, sdk)                                                          \
    static_assert(same_guid(Ours::iid, VARNEL_SDK_IID_##sdk), #Ours ": another interface id than the SDK's"); \
    static_assert(base_name<Ours>() == std::string_view(VARNEL_SDK_BASE_##sdk), #Ours ": another base than the SDK's"); \
    static_assert(std::string_view(methods(VARNEL_WGC_NAME)) == std::string_view(VARNEL_SDK_METHODS_##sdk), \
                  #Ours ": methods in other slots than the SDK's");

VARNEL_WGC_CHECK(IClosable, VARNEL_WGC_CLOSABLE_METHODS, IClosable)
VARNEL_WGC_CHECK(IGraphicsCaptureItemInterop, VARNEL_WGC_ITEM_INTEROP_METHODS, IGraphicsCaptureItemInterop)
VARNEL_WGC_CHECK(IGraphicsCaptureItem, VARNEL_WGC_ITEM_METHODS, IGraphicsCaptureItem)
VARNEL_WGC_CHECK(IGraphicsCaptureSession, VARNEL_WGC_SESSION_METHODS, IGraphicsCaptureSession)
VARNEL_WGC_CHECK(IGraphicsCaptureSession2, VARNEL_WGC_SESSION2_METHODS, IGraphicsCaptureSession2)
VARNEL_WGC_CHECK(IGraphicsCaptureSession3, VARNEL_WGC_SESSION3_METHODS, IGraphicsCaptureSession3)
VARNEL_WGC_CHECK(IGraphicsCaptureSessionStatics, VARNEL_WGC_SESSION_STATICS_METHODS, IGraphicsCaptureSessionStatics)
VARNEL_WGC_CHECK(IDirect3D11CaptureFramePool, VARNEL_WGC_FRAME_POOL_METHODS, IDirect3D11CaptureFramePool)
VARNEL_WGC_CHECK(IDirect3D11CaptureFramePoolStatics2, VARNEL_WGC_FRAME_POOL_STATICS2_METHODS,
                 IDirect3D11CaptureFramePoolStatics2)
VARNEL_WGC_CHECK(IDirect3D11CaptureFrame, VARNEL_WGC_FRAME_METHODS, IDirect3D11CaptureFrame)
VARNEL_WGC_CHECK(IDirect3DDevice, VARNEL_WGC_DEVICE_METHODS, IDirect3DDevice)
VARNEL_WGC_CHECK(IDirect3DSurface, VARNEL_WGC_SURFACE_METHODS, IDirect3DSurface)
VARNEL_WGC_CHECK(IDirect3DDxgiInterfaceAccess, VARNEL_WGC_DXGI_ACCESS_METHODS, IDirect3DDxgiInterfaceAccess)
VARNEL_WGC_CHECK(FrameArrivedHandler, VARNEL_WGC_FRAME_ARRIVED_METHODS,
                 __FITypedEventHandler_2_Windows__CGraphics__CCapture__CDirect3D11CaptureFramePool_IInspectable)
VARNEL_WGC_CHECK(ItemClosedHandler, VARNEL_WGC_ITEM_CLOSED_METHODS,
                 __FITypedEventHandler_2_Windows__CGraphics__CCapture__CGraphicsCaptureItem_IInspectable)

// The interfaces are made from the lists: one slot per listed method after the base's.
static_assert(sizeof(IDirect3D11CaptureFramePool) == sizeof(void*), "an interface is a vtable pointer only");

}  // namespace
}  // namespace varnel::wgc
