// SPDX-License-Identifier: MIT
#include "capture/print_window_capture.hpp"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hud_capture/hud_region.hpp"
#include "util/guard.hpp"
#include "util/log.hpp"
#include "util/thread_name.hpp"

#ifndef PW_RENDERFULLCONTENT
// For SDK headers that do not define the flag; window_crop() passes it to PrintWindow.
#define PW_RENDERFULLCONTENT 0x00000002
#endif

namespace varnel {

namespace {

HWND to_hwnd(NativeWindowId window)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

struct ClientSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Lets watch() compare a new size with the one it last delivered.
    bool operator==(const ClientSize&) const = default;
};

// Nothing for a window that has gone or is minimised (no client area).
std::optional<ClientSize> client_size(HWND window)
{
    // GetClientRect puts left and top at 0, so right and bottom are the width and height
    // themselves.
    RECT client{};
    if (!IsWindow(window) || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) {
        return std::nullopt;
    }
    return ClientSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
}

// Device contexts and a bitmap released in reverse order, whatever the exit.
class MemoryBitmap {
public:
    // Does not throw on failure: bits() stays null if either the device context or the bitmap
    // could not be made, and window_crop() tests that.
    MemoryBitmap(std::uint32_t width, std::uint32_t height)
    {
        dc_ = CreateCompatibleDC(nullptr);
        if (dc_ == nullptr) {
            return;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap_ == nullptr) {
            return;
        }
        // Drawing on the device context reaches the bitmap only once it is selected. The former
        // object is kept because the destructor has to put it back.
        previous_ = SelectObject(dc_, bitmap_);
        // The memory belongs to the bitmap, so the pointer is good only while this object lives.
        bits_ = static_cast<const std::uint8_t*>(bits);
    }
    ~MemoryBitmap()
    {
        if (previous_ != nullptr) {
            // A bitmap cannot be deleted while it is selected into a device context, so the former
            // object goes back in first.
            SelectObject(dc_, previous_);
        }
        if (bitmap_ != nullptr) {
            DeleteObject(bitmap_);
        }
        if (dc_ != nullptr) {
            DeleteDC(dc_);
        }
    }
    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;

    HDC dc() const { return dc_; }
    const std::uint8_t* bits() const { return bits_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    const std::uint8_t* bits_ = nullptr;
};

// Holds no pixels, only the window, the size seen by the session and the copy method. If the
// window has since become too small for the crop, copy() returns an error from window_crop().
class PrintWindowFrame final : public CapturedFrame {
public:
    PrintWindowFrame(NativeWindowId window, ClientSize size, WindowCopy method)
        : window_(window), size_(size), method_(method)
    {
    }
    std::uint32_t width() const override { return size_.width; }
    std::uint32_t height() const override { return size_.height; }
    Result<HudFrame> copy(const PixelRect& rect) const override { return window_crop(window_, rect, method_); }

private:
    NativeWindowId window_;
    ClientSize size_;
    WindowCopy method_;
};

// Copies the window's client area from its own device context.
bool copy_window_dc(HWND window, HDC target, const ClientSize& size)
{
    HDC source = GetDC(window);
    if (source == nullptr) {
        return false;
    }
    const bool copied = BitBlt(target, 0, 0, static_cast<int>(size.width), static_cast<int>(size.height), source, 0,
                               0, SRCCOPY) != 0;
    // Each GetDC needs its ReleaseDC, so the outcome is kept in a variable and returned only after
    // the release.
    ReleaseDC(window, source);
    return copied;
}

// Runs one thread that reports to the sink. The sink is held by reference and must outlive the
// session; once the destructor returns, no more calls reach it.
class PrintWindowSession final : public CaptureSession {
public:
    PrintWindowSession(NativeWindowId window, CaptureSink& sink, WindowCopy method,
                       std::chrono::milliseconds interval)
        : window_(window), sink_(sink), method_(method), interval_(interval)
    {
        // Started in the constructor's body, when all the members that the thread uses have been
        // initialised.
        thread_ = std::thread([this] {
            win::name_this_thread(L"varnel-capture");
            if (!guarded("capture session", [this] { watch(); })) {
                // When guarded() reports that watch() failed, the session counts as ended, so the
                // owner does not wait for frames that will not come.
                ended_ = true;
            }
        });
    }
    ~PrintWindowSession() override
    {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so that the thread cannot test the flag, miss the change and
            // then sleep through the notification.
            stop_ = true;
        }
        wake_.notify_all();
        // The thread uses the members, so they may be destroyed only after it finishes. The
        // destructor must not run inside a sink callback, since a thread cannot join itself.
        thread_.join();
    }
    PrintWindowSession(const PrintWindowSession&) = delete;
    PrintWindowSession& operator=(const PrintWindowSession&) = delete;

    bool ended() const override { return ended_.load(); }

private:
    void watch()
    {
        const HWND window = to_hwnd(window_);
        std::optional<ClientSize> delivered;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // The lock is not held during the window calls and sink callbacks, so a slow sink does
            // not keep the destructor from setting stop_.
            lock.unlock();
            if (!IsWindow(window)) {
                // The sink is told first, so whoever sees ended() become true this way knows that
                // on_closed() has returned.
                sink_.on_closed();
                ended_ = true;
                return;
            }
            // A minimised window keeps its last frame, as a covered one does.
            if (const auto size = client_size(window); size && size != delivered) {
                delivered = size;
                sink_.on_frame(std::make_shared<PrintWindowFrame>(window_, *size, method_));
            }
            lock.lock();
            // Sleeps for the interval with the lock released, but returns at once when stop_ is
            // set. The predicate also covers spurious wakeups.
            wake_.wait_for(lock, interval_, [this] { return stop_; });
        }
    }

    NativeWindowId window_;
    CaptureSink& sink_;
    WindowCopy method_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Atomic because ended() reads it from other threads without taking the mutex.
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace

WindowCopy default_window_copy()
{
    static const WindowCopy method = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        // Wine's ntdll exports this function and the one in Windows does not. The answer cannot
        // change while the process runs, so it is worked out once.
        const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
        return wine ? WindowCopy::window_dc : WindowCopy::print_window;
    }();
    return method;
}

Result<HudFrame> window_crop(NativeWindowId window_id, const PixelRect& rect, WindowCopy method)
{
    const HWND window = to_hwnd(window_id);
    const auto size = client_size(window);
    if (!size) {
        return make_error(IsWindow(window) ? "the window shows no client area" : "the window no longer exists");
    }
    // An empty crop gets the same error as one that no longer fits. A crop at x 1000 with width
    // 400 ends at 1400 and is refused for a client 1280 wide.
    if (rect.width == 0 || rect.height == 0 || rect.x + rect.width > size->width ||
        rect.y + rect.height > size->height) {
        return make_error("the window changed size");
    }
    // The bitmap has the size of the whole client area, not of the crop, because both methods draw
    // from the client's top left corner.
    MemoryBitmap bitmap(size->width, size->height);
    if (bitmap.bits() == nullptr) {
        return make_error("no memory for a " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                          " window image");
    }
    if (method == WindowCopy::window_dc) {
        if (!copy_window_dc(window, bitmap.dc(), *size)) {
            return make_error("copying the window image failed");
        }
    } else if (!PrintWindow(window, bitmap.dc(), PW_CLIENTONLY | PW_RENDERFULLCONTENT)) {
        return make_error("PrintWindow failed");
    }
    // GDI may batch its drawing, so it has to be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    // Rows of 32-bit pixels need no padding, so a client 1366 wide has a stride of 5464 bytes.
    HudFrame frame = copy_pixel_rows(bitmap.bits(), std::size_t{size->width} * 4, rect);
    // GDI does not maintain the fourth byte of a pixel, so alpha is set to opaque here.
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) {
        frame.pixels[i] = 255;
    }
    return frame;
}

Result<std::unique_ptr<CaptureSession>> PrintWindowCaptureLayer::start(NativeWindowId window, CaptureSink& sink)
{
    if (!IsWindow(to_hwnd(window))) {
        return make_error("the window no longer exists");
    }
    // Which path reads the game's pixels goes to the log, once; readings never carry it.
    static std::once_flag told;
    // The flag is shared by all layers in the process, so only the first successful window check
    // logs, with the method of that layer.
    std::call_once(told, [this] {
        log_error(method_ == WindowCopy::window_dc ? "capture: window images from the window's device context (Wine)"
                                                   : "capture: window images through PrintWindow");
    });
    return std::unique_ptr<CaptureSession>(
        std::make_unique<PrintWindowSession>(window, sink, method_, watch_interval_));
}

}  // namespace varnel
