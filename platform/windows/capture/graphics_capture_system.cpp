// SPDX-License-Identifier: MIT
// The system's Windows.Graphics.Capture objects behind CaptureApi: activation factories from
// combase, a Direct3D 11 device wrapped for the Windows Runtime, and the HUD crop copied through a
// staging texture of the crop's size. Everything is looked up at run time, so the programs start
// on systems (and Wine) that have none of it.

#include <windows.h>
#include <d3d11.h>
#include <d3d11_4.h>
#include <dwmapi.h>
#include <dxgi.h>
#include <roapi.h>
#include <winstring.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "capture/graphics_capture.hpp"
#include "hud_capture/hud_region.hpp"

namespace varnel {

namespace {

using namespace wgc;

// The HRESULT is a signed long, so it is cast to unsigned for %08lx. E_FAIL gives "... failed
// (0x80004005)": ten characters and a terminator, which fit the 16-byte buffer.
std::string failed(const char* what, HRESULT result)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(result));
    return std::string(what) + " failed (" + hex + ")";
}

HWND to_hwnd(NativeWindowId window)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

template <class F>
F lookup(HMODULE module, const char* name)
{
    // A DLL that did not load and an export that is absent both come back as null, so callers test
    // the pointer alone. The compiler cannot check F against the export, so the aliases in
    // SystemEntries must match the real signatures.
    return module == nullptr ? nullptr : reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The entry points we call, from the system's own DLLs.
struct SystemEntries {
    using GetFactory = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
    using CreateString = HRESULT(WINAPI*)(LPCWSTR, UINT32, HSTRING*);
    using DeleteString = HRESULT(WINAPI*)(HSTRING);
    using IncrementMta = HRESULT(WINAPI*)(CO_MTA_USAGE_COOKIE*);
    using CreateDevice = decltype(&D3D11CreateDevice);
    using WrapDevice = HRESULT(WINAPI*)(IDXGIDevice*, IInspectable**);
    using ThreadDpi = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

    GetFactory get_factory = nullptr;
    CreateString create_string = nullptr;
    DeleteString delete_string = nullptr;
    // The first four pointers are required before any runtime class can be activated, and
    // runtime_complete() tests exactly those.
    IncrementMta increment_mta = nullptr;
    // These two stay null in system_entries() and are filled only in the copy that
    // direct3d_entries() keeps.
    CreateDevice create_device = nullptr;
    WrapDevice wrap_device = nullptr;
    // Optional: PhysicalPixels does nothing when the system lacks it, so runtime_complete() leaves
    // it out.
    ThreadDpi thread_dpi = nullptr;

    bool runtime_complete() const
    {
        return get_factory != nullptr && create_string != nullptr && delete_string != nullptr &&
               increment_mta != nullptr;
    }
};

const SystemEntries& system_entries()
{
    // Filled once, on the first call, and other threads wait for that. The library is never freed,
    // so the pointers stay valid for the life of the process.
    static const SystemEntries entries = [] {
        SystemEntries found;
        HMODULE combase = LoadLibraryW(L"combase.dll");
        found.get_factory = lookup<SystemEntries::GetFactory>(combase, "RoGetActivationFactory");
        found.create_string = lookup<SystemEntries::CreateString>(combase, "WindowsCreateString");
        found.delete_string = lookup<SystemEntries::DeleteString>(combase, "WindowsDeleteString");
        found.increment_mta = lookup<SystemEntries::IncrementMta>(combase, "CoIncrementMTAUsage");
        found.thread_dpi = lookup<SystemEntries::ThreadDpi>(GetModuleHandleW(L"user32.dll"),
                                                            "SetThreadDpiAwarenessContext");
        return found;
    }();
    return entries;
}

// Direct3D's entry points, loaded only once the capture classes are known to exist.
const SystemEntries& direct3d_entries()
{
    static const SystemEntries entries = [] {
        // Starts from a copy of the runtime entries and adds the two Direct3D ones. The result is
        // a separate static object, so pointers missing here do not show in system_entries().
        SystemEntries found = system_entries();
        HMODULE d3d11 = LoadLibraryW(L"d3d11.dll");
        found.create_device = lookup<SystemEntries::CreateDevice>(d3d11, "D3D11CreateDevice");
        found.wrap_device = lookup<SystemEntries::WrapDevice>(d3d11, "CreateDirect3D11DeviceFromDXGIDevice");
        return found;
    }();
    return entries;
}

// A runtime class's activation factory, as `Interface`.
template <class Interface>
Result<Ref<Interface>> activation_factory(const wchar_t* class_name)
{
    // The string and factory pointers are called unchecked, so runtime_complete() must have held
    // first; real_capture_api() tests it before it hands out an object that comes here.
    const SystemEntries& entries = system_entries();
    HSTRING name = nullptr;
    if (const HRESULT result = entries.create_string(class_name, static_cast<UINT32>(wcslen(class_name)), &name);
        FAILED(result)) {
        return make_error(failed("naming a runtime class", result));
    }
    Ref<Interface> factory;
    const HRESULT result = entries.get_factory(name, Interface::iid, factory.put_void());
    // The string is needed only for the call above. Deleting it before the result is examined
    // releases it on the failure path as well.
    entries.delete_string(name);
    // A call that reports success but leaves no factory also counts as a failure, so a caller
    // holding a value can use it without a null test.
    if (FAILED(result) || !factory) {
        return make_error(failed("activating Windows.Graphics.Capture", result));
    }
    return factory;
}

// Physical pixels for window geometry while it lives, whatever the process's own DPI awareness:
// captured frames are in physical pixels.
class PhysicalPixels {
public:
    PhysicalPixels()
    {
        if (system_entries().thread_dpi != nullptr) {
            // The call returns the thread's former context, or null if it refused the new one.
            // Null therefore means there is nothing to restore.
            previous_ = system_entries().thread_dpi(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        }
    }
    ~PhysicalPixels()
    {
        if (previous_ != nullptr) {
            // The setting belongs to the calling thread, so the object has to end on the thread
            // that made it. A local variable, as in client_area(), ensures that.
            system_entries().thread_dpi(previous_);
        }
    }
    // A copy would restore the old context a second time, perhaps while another scope still needs
    // physical pixels.
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;

private:
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// Owns the Direct3D device, its immediate context and the Windows Runtime wrapper around the same
// device. Each copy goes from the frame's texture on the GPU to a staging texture and from there
// to memory. Copies share that staging texture and its recorded size, so they must be made one at
// a time on one device.
class D3DCaptureDevice final : public CaptureDevice {
public:
    D3DCaptureDevice(Ref<ID3D11Device> d3d, Ref<ID3D11DeviceContext> context, Ref<IDirect3DDevice> device)
        : d3d_(std::move(d3d)), context_(std::move(context)), device_(std::move(device))
    {
    }
    IDirect3DDevice* device() const override { return device_.get(); }
    // Direct3D answers S_OK for as long as the device works; any other value is the reason it was
    // removed, after which the device cannot be used again.
    bool device_lost() const override { return d3d_->GetDeviceRemovedReason() != S_OK; }

    Result<HudFrame> copy(IDirect3DSurface* surface, const PixelRect& rect) override
    {
        // The Windows Runtime surface hides its texture; this interop interface is the way from it
        // to the Direct3D object underneath.
        auto access = Ref<IDirect3DSurface>::share(surface).as<IDirect3DDxgiInterfaceAccess>();
        if (!access) {
            return make_error("the frame's surface has no Direct3D texture");
        }
        Ref<ID3D11Texture2D> texture;
        if (const HRESULT result = access->GetInterface(__uuidof(ID3D11Texture2D), texture.put_void());
            FAILED(result)) {
            return make_error(failed("reading the frame's texture", result));
        }
        D3D11_TEXTURE2D_DESC source{};
        texture->GetDesc(&source);
        // The crop was chosen for an earlier size, and the frame may have shrunk since. With x 700
        // and width 200 the crop ends at 900, which a texture 800 wide does not hold, so the
        // caller gets an error instead of a partial image.
        if (rect.x + rect.width > source.Width || rect.y + rect.height > source.Height) {
            return make_error("the window changed size");
        }
        // A CPU-readable texture of the crop's size only, kept while the size stays.
        if (!staging_ || staging_width_ != rect.width || staging_height_ != rect.height) {
            D3D11_TEXTURE2D_DESC desc{};
            desc.Width = rect.width;
            desc.Height = rect.height;
            desc.MipLevels = 1;
            desc.ArraySize = 1;
            // CopySubresourceRegion does not convert pixels, so the staging texture takes the
            // format of the frame.
            desc.Format = source.Format;
            desc.SampleDesc.Count = 1;
            desc.Usage = D3D11_USAGE_STAGING;
            desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            if (const HRESULT result = d3d_->CreateTexture2D(&desc, nullptr, staging_.put()); FAILED(result)) {
                return make_error(failed("making the crop's texture", result));
            }
            // The size is recorded only after the texture exists, so a failed creation is not
            // mistaken for a texture of the new size.
            staging_width_ = rect.width;
            staging_height_ = rect.height;
        }
        // Right and bottom are exclusive, and a 2D texture has depth 0 to 1. A crop at 10,20 of
        // 300x100 gives the box 10,20,0 to 310,120,1 and lands at 0,0 in the staging texture.
        const D3D11_BOX box{rect.x, rect.y, 0, rect.x + rect.width, rect.y + rect.height, 1};
        context_->CopySubresourceRegion(staging_.get(), 0, 0, 0, 0, texture.get(), 0, &box);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // With no flags set, Map waits until the GPU has finished the copy queued above, so the
        // rows read next are complete.
        if (const HRESULT result = context_->Map(staging_.get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(result)) {
            return make_error(failed("reading the crop", result));
        }
        // The driver chooses RowPitch, which may exceed width * 4, so rows are stepped by it and
        // not by the crop's width. The rectangle starts at 0,0 because the staging texture holds
        // nothing but the crop.
        HudFrame frame = copy_pixel_rows(static_cast<const std::uint8_t*>(mapped.pData), mapped.RowPitch,
                                         PixelRect{0, 0, rect.width, rect.height});
        // The mapped pointer is valid only until this call, so the rows must have been copied out
        // before it.
        context_->Unmap(staging_.get(), 0);
        // Alpha is the fourth byte of each pixel: 3, 7, 11 and so on. Setting it to 255 makes the
        // crop opaque whatever the window put there.
        for (std::size_t i = 3; i < frame.pixels.size(); i += 4) {
            frame.pixels[i] = 255;
        }
        return frame;
    }

private:
    Ref<ID3D11Device> d3d_;
    Ref<ID3D11DeviceContext> context_;
    Ref<IDirect3DDevice> device_;
    // Empty until the first copy, and replaced when a crop of another size is asked for.
    Ref<ID3D11Texture2D> staging_;
    std::uint32_t staging_width_ = 0;
    std::uint32_t staging_height_ = 0;
};

class SystemCaptureApi final : public CaptureApi {
public:
    explicit SystemCaptureApi(Ref<IDirect3D11CaptureFramePoolStatics2> pools) : pools_(std::move(pools)) {}

    // The Direct3D pointers are called unchecked here; real_capture_api() creates this class only
    // when both were found.
    Result<std::unique_ptr<CaptureDevice>> make_device() override
    {
        const SystemEntries& entries = direct3d_entries();
        Ref<ID3D11Device> d3d;
        Ref<ID3D11DeviceContext> context;
        HRESULT result = E_FAIL;
        // Tries the graphics card first, then WARP, Direct3D's software renderer, so capture can
        // also work without a usable GPU. If both fail, the error carries the result of the WARP
        // attempt.
        for (const D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
            result = entries.create_device(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                           D3D11_SDK_VERSION, d3d.put(), nullptr, context.put());
            if (SUCCEEDED(result)) {
                break;
            }
        }
        if (FAILED(result)) {
            return make_error(failed("making a Direct3D 11 device", result));
        }
        // The capture system makes its textures on the device from its own threads.
        if (auto guard = context.as<ID3D11Multithread>(__uuidof(ID3D11Multithread))) {
            guard->SetMultithreadProtected(TRUE);
        }
        // The wrapping function takes the DXGI side of the device, so that interface is queried
        // from the same object first.
        auto dxgi = d3d.as<IDXGIDevice>(__uuidof(IDXGIDevice));
        if (!dxgi) {
            return make_error("the Direct3D 11 device has no DXGI device");
        }
        Ref<IInspectable> wrapped;
        if (result = entries.wrap_device(dxgi.get(), wrapped.put()); FAILED(result)) {
            return make_error(failed("wrapping the Direct3D 11 device", result));
        }
        auto device = wrapped.as<IDirect3DDevice>();
        if (!device) {
            return make_error("the wrapped Direct3D 11 device is no IDirect3DDevice");
        }
        return std::unique_ptr<CaptureDevice>(
            std::make_unique<D3DCaptureDevice>(std::move(d3d), std::move(context), std::move(device)));
    }

    Result<Ref<IGraphicsCaptureItem>> item_for_window(NativeWindowId window) override
    {
        // Window handles can go stale at any time. This gives the common case a clear message; a
        // window that closes after the test still ends as a failure of CreateForWindow.
        if (!IsWindow(to_hwnd(window))) {
            return make_error("the window no longer exists");
        }
        // Windows are captured through the interop interface of the item's factory, which accepts
        // a plain HWND.
        auto interop = activation_factory<IGraphicsCaptureItemInterop>(L"Windows.Graphics.Capture.GraphicsCaptureItem");
        if (!interop) {
            return make_error(interop.error());
        }
        Ref<IGraphicsCaptureItem> item;
        if (const HRESULT result = (*interop)->CreateForWindow(to_hwnd(window), IGraphicsCaptureItem::iid,
                                                               item.put_void());
            FAILED(result) || !item) {
            return make_error(failed("capturing the window", result));
        }
        return item;
    }

    Result<Ref<IDirect3D11CaptureFramePool>> make_frame_pool(IDirect3DDevice* device, SizeInt32 size,
                                                             int buffers) override
    {
        Ref<IDirect3D11CaptureFramePool> pool;
        // A free-threaded pool raises its frame events on a worker thread of its own, so the
        // caller needs no dispatcher queue or message loop.
        if (const HRESULT result = pools_->CreateFreeThreaded(device, kPixelFormatBgra8, buffers, size, pool.put());
            FAILED(result) || !pool) {
            return make_error(failed("making the frame pool", result));
        }
        return pool;
    }

    // Returns the client area as a rectangle inside the captured image, not on the screen. Nothing
    // is returned when the window has gone, is minimised, or has a client area that starts beyond
    // the image.
    std::optional<PixelRect> client_area(NativeWindowId window_id, SizeInt32 content) override
    {
        const HWND window = to_hwnd(window_id);
        // Must come before the geometry calls below, because they answer in the units of the
        // thread's current DPI context.
        PhysicalPixels physical;
        RECT client{};
        POINT origin{0, 0};
        if (!IsWindow(window) || !GetClientRect(window, &client) || !ClientToScreen(window, &origin) ||
            client.right <= 0 || client.bottom <= 0) {
            return std::nullopt;
        }
        // The captured image is the window's visible frame: without the invisible resize borders.
        RECT frame{};
        // GetWindowRect is asked only when DWM gives no answer; if both fail there is no origin to
        // measure from.
        if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)) &&
            !GetWindowRect(window, &frame)) {
            return std::nullopt;
        }
        // With the frame at 100,50 and the client origin at 101,81 on screen, the client area
        // starts at 1,31 in the image. An origin left of or above the frame is clamped to 0, which
        // keeps the later casts to unsigned valid.
        const LONG x = std::max<LONG>(0, origin.x - frame.left);
        const LONG y = std::max<LONG>(0, origin.y - frame.top);
        if (x >= content.Width || y >= content.Height) {
            return std::nullopt;
        }
        // Cuts the client size to what the image still holds. For a 1280x720 client at 1,31 in a
        // 1282x752 image the limits are 1281 and 721, so it stays whole. Both results are at least
        // 1, since the tests above exclude an empty client and an offset outside the image.
        const LONG width = std::min<LONG>(client.right, content.Width - x);
        const LONG height = std::min<LONG>(client.bottom, content.Height - y);
        return PixelRect{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                         static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }

private:
    Ref<IDirect3D11CaptureFramePoolStatics2> pools_;
};

}  // namespace

std::shared_ptr<CaptureApi> real_capture_api()
{
    // The checks run in order of need: entry points, then the apartment, then the support query,
    // then the pool factory and Direct3D. Any failure returns null, which makes
    // make_capture_layer() choose PrintWindow.
    const SystemEntries& entries = system_entries();
    if (!entries.runtime_complete()) {
        return nullptr;
    }
    // Keeps the multithreaded apartment for the process, so any thread may use the objects.
    static const bool apartment = [&entries] {
        CO_MTA_USAGE_COOKIE cookie = nullptr;
        // The cookie is dropped, so the apartment is not given up again. The outcome is kept too:
        // a failure here holds for the rest of the process.
        return SUCCEEDED(entries.increment_mta(&cookie));
    }();
    if (!apartment) {
        return nullptr;
    }
    auto sessions = activation_factory<IGraphicsCaptureSessionStatics>(L"Windows.Graphics.Capture.GraphicsCaptureSession");
    boolean supported = 0;
    // The order matters: the factory is dereferenced only if activation succeeded, and the flag is
    // read only if the query did.
    if (!sessions || FAILED((*sessions)->IsSupported(&supported)) || !supported) {
        return nullptr;
    }
    auto pools =
        activation_factory<IDirect3D11CaptureFramePoolStatics2>(L"Windows.Graphics.Capture.Direct3D11CaptureFramePool");
    const SystemEntries& direct3d = direct3d_entries();
    if (!pools || direct3d.create_device == nullptr || direct3d.wrap_device == nullptr) {
        return nullptr;
    }
    return std::make_shared<SystemCaptureApi>(std::move(pools).value());
}

}  // namespace varnel
