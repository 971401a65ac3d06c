// SPDX-License-Identifier: MIT
#pragma once
// Our own declarations of the few Windows Runtime interfaces that window capture uses
// (Windows.Graphics.Capture, its Direct3D interop and the two event delegates), at the binary
// interface: mingw-w64 ships no headers for them. Each interface's methods are listed once, in
// vtable order, in a VARNEL_WGC_*_METHODS list; the interface is made from that list, and the
// Windows build compares every list and every interface id with the Windows SDK's own headers
// (graphics_capture_abi_check.cpp), so a wrong slot or id fails the build.

#include <windows.h>
#include <inspectable.h>

#include <cstdint>
#include <utility>

namespace varnel::wgc {

// Windows.Graphics.SizeInt32.
struct SizeInt32 {
    INT32 Width;
    INT32 Height;
};
// Windows.Foundation.EventRegistrationToken.
struct EventToken {
    INT64 value;
};
// Windows.Graphics.DirectX.DirectXPixelFormat.B8G8R8A8UIntNormalized.
constexpr INT32 kPixelFormatBgra8 = 87;
// Windows.Foundation.TimeSpan (100 ns units).
using TimeSpan = INT64;

struct IGraphicsCaptureItem;
struct IGraphicsCaptureSession;
struct IDirect3D11CaptureFramePool;
struct IDirect3D11CaptureFrame;
struct IDirect3DDevice;
struct IDirect3DSurface;
struct FrameArrivedHandler;
struct ItemClosedHandler;

// An interface's ids as constants (GUID's own operator== is not constexpr).
constexpr GUID make_guid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint64_t d)
{
    return GUID{a, b, c,
                {static_cast<BYTE>(d >> 56), static_cast<BYTE>(d >> 48), static_cast<BYTE>(d >> 40),
                 static_cast<BYTE>(d >> 32), static_cast<BYTE>(d >> 24), static_cast<BYTE>(d >> 16),
                 static_cast<BYTE>(d >> 8), static_cast<BYTE>(d)}};
}

// The two base interfaces' ids, without linking libuuid.
constexpr GUID kIidUnknown = make_guid(0x00000000, 0x0000, 0x0000, 0xc000000000000046);
constexpr GUID kIidInspectable = make_guid(0xaf86e2e0, 0xb12d, 0x4c6a, 0x9c5ad7aa65101e90);

// The method lists: M(name, (parameters)). Every method returns HRESULT and is __stdcall.
#define VARNEL_WGC_CLOSABLE_METHODS(M) M(Close, ())
#define VARNEL_WGC_ITEM_INTEROP_METHODS(M)                                 \
    M(CreateForWindow, (HWND window, REFIID iid, void** result))          \
    M(CreateForMonitor, (HMONITOR monitor, REFIID iid, void** result))
#define VARNEL_WGC_ITEM_METHODS(M)                                                    \
    M(get_DisplayName, (HSTRING * value))                                            \
    M(get_Size, (SizeInt32 * value))                                                 \
    M(add_Closed, (ItemClosedHandler * handler, EventToken * token))                 \
    M(remove_Closed, (EventToken token))
#define VARNEL_WGC_SESSION_METHODS(M) M(StartCapture, ())
#define VARNEL_WGC_SESSION2_METHODS(M)                   \
    M(get_IsCursorCaptureEnabled, (boolean * value))     \
    M(put_IsCursorCaptureEnabled, (boolean value))
#define VARNEL_WGC_SESSION3_METHODS(M)               \
    M(get_IsBorderRequired, (boolean * value))       \
    M(put_IsBorderRequired, (boolean value))
#define VARNEL_WGC_SESSION_STATICS_METHODS(M) M(IsSupported, (boolean * result))
#define VARNEL_WGC_FRAME_POOL_METHODS(M)                                                              \
    M(Recreate, (IDirect3DDevice * device, INT32 pixel_format, INT32 buffers, SizeInt32 size))       \
    M(TryGetNextFrame, (IDirect3D11CaptureFrame * *result))                                          \
    M(add_FrameArrived, (FrameArrivedHandler * handler, EventToken * token))                         \
    M(remove_FrameArrived, (EventToken token))                                                       \
    M(CreateCaptureSession, (IGraphicsCaptureItem * item, IGraphicsCaptureSession * *result))        \
    M(get_DispatcherQueue, (IInspectable * *value))
#define VARNEL_WGC_FRAME_POOL_STATICS2_METHODS(M)                                                    \
    M(CreateFreeThreaded, (IDirect3DDevice * device, INT32 pixel_format, INT32 buffers, SizeInt32 size, \
                           IDirect3D11CaptureFramePool * *result))
#define VARNEL_WGC_FRAME_METHODS(M)                          \
    M(get_Surface, (IDirect3DSurface * *value))              \
    M(get_SystemRelativeTime, (TimeSpan * value))            \
    M(get_ContentSize, (SizeInt32 * value))
#define VARNEL_WGC_DEVICE_METHODS(M) M(Trim, ())
#define VARNEL_WGC_SURFACE_METHODS(M) M(get_Description, (void* value))
#define VARNEL_WGC_DXGI_ACCESS_METHODS(M) M(GetInterface, (REFIID iid, void** result))
#define VARNEL_WGC_FRAME_ARRIVED_METHODS(M) M(Invoke, (IDirect3D11CaptureFramePool * sender, IInspectable * args))
#define VARNEL_WGC_ITEM_CLOSED_METHODS(M) M(Invoke, (IGraphicsCaptureItem * sender, IInspectable * args))

#define VARNEL_WGC_DECLARE_METHOD(name, parameters) virtual HRESULT STDMETHODCALLTYPE name parameters = 0;

// COM interfaces have no destructor (objects go through Release); one would shift every slot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Windows.Foundation.IClosable.
struct IClosable : IInspectable {
    static constexpr GUID iid = make_guid(0x30d5a829, 0x7fa4, 0x4026, 0x83bbd75bae4ea99e);
    VARNEL_WGC_CLOSABLE_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
// IGraphicsCaptureItemInterop (Windows.Graphics.Capture.Interop.h): an item for a window.
struct IGraphicsCaptureItemInterop : IUnknown {
    static constexpr GUID iid = make_guid(0x3628e81b, 0x3cac, 0x4c60, 0xb7f423ce0e0c3356);
    VARNEL_WGC_ITEM_INTEROP_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
struct IGraphicsCaptureItem : IInspectable {
    static constexpr GUID iid = make_guid(0x79c3f95b, 0x31f7, 0x4ec2, 0xa464632ef5d30760);
    VARNEL_WGC_ITEM_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
struct IGraphicsCaptureSession : IInspectable {
    static constexpr GUID iid = make_guid(0x814e42a9, 0xf70f, 0x4ad7, 0x939bfddcc6eb880d);
    VARNEL_WGC_SESSION_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
// Windows 10 2004 and later.
struct IGraphicsCaptureSession2 : IInspectable {
    static constexpr GUID iid = make_guid(0x2c39ae40, 0x7d2e, 0x5044, 0x804e8b6799d4cf9e);
    VARNEL_WGC_SESSION2_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
// Windows 11 and later (Windows 10 20348).
struct IGraphicsCaptureSession3 : IInspectable {
    static constexpr GUID iid = make_guid(0xf2cdd966, 0x22ae, 0x5ea1, 0x95963a289344c3be);
    VARNEL_WGC_SESSION3_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
struct IGraphicsCaptureSessionStatics : IInspectable {
    static constexpr GUID iid = make_guid(0x2224a540, 0x5974, 0x49aa, 0xb2320882536f4cb5);
    VARNEL_WGC_SESSION_STATICS_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
struct IDirect3D11CaptureFramePool : IInspectable {
    static constexpr GUID iid = make_guid(0x24eb6d22, 0x1975, 0x422e, 0x82e7780dbd8ddf24);
    VARNEL_WGC_FRAME_POOL_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
// Windows 10 1903 and later: pools whose frames arrive on a worker thread, not a dispatcher.
struct IDirect3D11CaptureFramePoolStatics2 : IInspectable {
    static constexpr GUID iid = make_guid(0x589b103f, 0x6bbc, 0x5df5, 0xa99102e28b3b66d5);
    VARNEL_WGC_FRAME_POOL_STATICS2_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
struct IDirect3D11CaptureFrame : IInspectable {
    static constexpr GUID iid = make_guid(0xfa50c623, 0x38da, 0x4b32, 0xacf3fa9734ad800e);
    VARNEL_WGC_FRAME_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
// Windows.Graphics.DirectX.Direct3D11.IDirect3DDevice.
struct IDirect3DDevice : IInspectable {
    static constexpr GUID iid = make_guid(0xa37624ab, 0x8d5f, 0x4650, 0x9d3e9eae3d9bc670);
    VARNEL_WGC_DEVICE_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
struct IDirect3DSurface : IInspectable {
    static constexpr GUID iid = make_guid(0x0bf4a146, 0x13c1, 0x4694, 0xbee37abf15eaf586);
    VARNEL_WGC_SURFACE_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
// The DXGI object behind a WinRT Direct3D object (windows.graphics.directx.direct3d11.interop.h).
struct IDirect3DDxgiInterfaceAccess : IUnknown {
    static constexpr GUID iid = make_guid(0xa9b3d012, 0x3df2, 0x4ee3, 0xb8d18695f457d3c1);
    VARNEL_WGC_DXGI_ACCESS_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
// TypedEventHandler<Direct3D11CaptureFramePool, Object>.
struct FrameArrivedHandler : IUnknown {
    static constexpr GUID iid = make_guid(0x51a947f7, 0x79cf, 0x5a3e, 0xa3a51289cfa6dfe8);
    VARNEL_WGC_FRAME_ARRIVED_METHODS(VARNEL_WGC_DECLARE_METHOD)
};
// TypedEventHandler<GraphicsCaptureItem, Object>.
struct ItemClosedHandler : IUnknown {
    static constexpr GUID iid = make_guid(0xe9c610c0, 0xa68c, 0x5bd9, 0x80218589346eeee2);
    VARNEL_WGC_ITEM_CLOSED_METHODS(VARNEL_WGC_DECLARE_METHOD)
};

#pragma GCC diagnostic pop
#undef VARNEL_WGC_DECLARE_METHOD

constexpr bool same_guid(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// An owned interface pointer: released when it goes.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns.
    explicit Ref(T* owned) : p_(owned) {}
    // Adds a reference of its own.
    static Ref share(T* borrowed)
    {
        if (borrowed != nullptr) {
            borrowed->AddRef();
        }
        return Ref(borrowed);
    }
    Ref(const Ref& other) : p_(other.p_)
    {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset()
    {
        if (T* old = std::exchange(p_, nullptr)) {
            old->Release();
        }
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out-parameter: empties this first.
    T** put()
    {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // Another interface of the same object; empty when it has none.
    template <class U>
    Ref<U> as(const GUID& iid = U::iid) const
    {
        Ref<U> other;
        if (p_ == nullptr || FAILED(p_->QueryInterface(iid, other.put_void()))) {
            return Ref<U>();
        }
        return other;
    }

private:
    T* p_ = nullptr;
};

}  // namespace varnel::wgc
