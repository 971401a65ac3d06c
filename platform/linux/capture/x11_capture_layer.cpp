// SPDX-License-Identifier: MIT
#include "capture/x11_capture_layer.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "hud_capture/hud_region.hpp"
#include "hud_platform.hpp"
#include "util/guard.hpp"
#include "x11/x11_connection.hpp"
#include "x11/x11_wait.hpp"

namespace varnel {

namespace {

// How long a new session waits for the window to repaint after the redirect before it delivers
// its first frame anyway (an idle window does not repaint).
constexpr std::chrono::milliseconds kFirstFrameSettle{40};

// A shared-memory image, reused while the region size stays the same.
class ShmImage {
public:
    ShmImage(Display* display, Visual* visual, int depth, std::uint32_t width, std::uint32_t height)
        : display_(display), width_(width), height_(height)
    {
        image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info_, width,
                                 height);
        if (image_ == nullptr) {
            return;
        }
        info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
        if (info_.shmid < 0) {
            return;
        }
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        // Marked for removal now: it goes away with the last detach, also if we crash.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
            info_.shmaddr = image_->data = nullptr;
            return;
        }
        info_.readOnly = False;
        attached_ = XShmAttach(display, &info_) != 0;
    }
    ~ShmImage()
    {
        if (attached_) {
            XShmDetach(display_, &info_);
            XSync(display_, False);
        }
        if (info_.shmaddr != nullptr) {
            shmdt(info_.shmaddr);
        }
        if (image_ != nullptr) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    bool usable() const { return attached_; }
    bool fits(std::uint32_t width, std::uint32_t height) const { return width == width_ && height == height_; }
    XImage* image() const { return image_; }

private:
    Display* display_;
    std::uint32_t width_;
    std::uint32_t height_;
    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
};

// Converts an X image of the region to tightly packed BGRA with opaque alpha.
Result<HudFrame> to_hud_frame(const XImage& image, std::uint32_t width, std::uint32_t height)
{
    if (image.bits_per_pixel != 32) {
        return make_error("unsupported pixel format: " + std::to_string(image.bits_per_pixel) + " bits");
    }
    HudFrame frame;
    const bool bgrx = image.byte_order == LSBFirst && image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
                      image.blue_mask == 0xFF;
    if (bgrx) {
        frame = copy_pixel_rows(reinterpret_cast<const std::uint8_t*>(image.data),
                                static_cast<std::size_t>(image.bytes_per_line), PixelRect{0, 0, width, height});
    } else {
        frame.width = width;
        frame.height = height;
        frame.pixels.resize(std::size_t{width} * height * 4);
        auto& mutable_image = const_cast<XImage&>(image);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(&mutable_image, static_cast<int>(x), static_cast<int>(y));
                auto* out = &frame.pixels[(std::size_t{y} * width + x) * 4];
                out[0] = static_cast<std::uint8_t>(pixel & 0xFF);
                out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
                out[2] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
            }
        }
    }
    for (std::size_t i = 3; i < frame.pixels.size(); i += 4) {
        frame.pixels[i] = 255;
    }
    return frame;
}

// What a session and the frames it delivered share: the X connection and the wake-up
// descriptor. It lives until the last frame is gone, since frames read their pixels through it.
struct SessionShared {
    std::mutex mutex;  // every Xlib call on `connection`
    std::unique_ptr<x11::Connection> connection;
    x11::WakeFd wake;
    Visual* visual = nullptr;
    int depth = 0;
    bool have_shm = false;
    std::unique_ptr<ShmImage> shm;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};

    ~SessionShared()
    {
        shm.reset();  // before the connection it belongs to
    }

    // A reply read on another thread may have queued events the session thread's poll cannot see.
    void wake_for_queued_events() const
    {
        if (XQLength(connection->display()) > 0) {
            wake.signal();
        }
    }
};

// One named backing pixmap of the window: its content follows the window's while it is mapped
// and stays as it was when it is unmapped.
class X11Frame final : public CapturedFrame {
public:
    X11Frame(std::shared_ptr<SessionShared> shared, Pixmap pixmap, std::uint32_t width, std::uint32_t height)
        : shared_(std::move(shared)), pixmap_(pixmap), width_(width), height_(height)
    {
    }
    ~X11Frame() override
    {
        std::lock_guard lock(shared_->mutex);
        XFreePixmap(shared_->connection->display(), pixmap_);
        XFlush(shared_->connection->display());
    }
    X11Frame(const X11Frame&) = delete;
    X11Frame& operator=(const X11Frame&) = delete;

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    Result<HudFrame> copy(const PixelRect& rect) const override
    {
        std::lock_guard lock(shared_->mutex);
        Display* d = shared_->connection->display();
        auto result = shared_->have_shm ? copy_shm(d, rect) : copy_plain(d, rect);
        shared_->wake_for_queued_events();
        return result;
    }

private:
    Result<HudFrame> copy_shm(Display* d, const PixelRect& rect) const
    {
        auto& shm = shared_->shm;
        if (!shm || !shm->fits(rect.width, rect.height)) {
            shm.reset();
            shm = std::make_unique<ShmImage>(d, shared_->visual, shared_->depth, rect.width, rect.height);
            if (!shm->usable()) {
                shm.reset();
                return copy_plain(d, rect);
            }
        }
        if (XShmGetImage(d, pixmap_, shm->image(), static_cast<int>(rect.x), static_cast<int>(rect.y), AllPlanes) ==
            0) {
            return make_error("reading the window image failed");
        }
        return to_hud_frame(*shm->image(), rect.width, rect.height);
    }

    Result<HudFrame> copy_plain(Display* d, const PixelRect& rect) const
    {
        XImage* image = XGetImage(d, pixmap_, static_cast<int>(rect.x), static_cast<int>(rect.y), rect.width,
                                  rect.height, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return make_error("reading the window image failed");
        }
        auto frame = to_hud_frame(*image, rect.width, rect.height);
        XDestroyImage(image);
        return frame;
    }

    std::shared_ptr<SessionShared> shared_;
    Pixmap pixmap_;
    std::uint32_t width_;
    std::uint32_t height_;
};

class X11CaptureSession final : public CaptureSession {
public:
    X11CaptureSession(Window window, CaptureSink& sink) : window_(window), sink_(sink) {}

    ~X11CaptureSession() override
    {
        if (thread_.joinable()) {
            shared_->stop = true;
            shared_->wake.signal();
            thread_.join();
        }
    }
    X11CaptureSession(const X11CaptureSession&) = delete;
    X11CaptureSession& operator=(const X11CaptureSession&) = delete;

    bool ended() const override { return shared_->ended.load(); }

    // Starts the session thread and waits until it has set up the capture or failed.
    Result<void> start()
    {
        if (!shared_->wake.ok()) {
            return make_error("cannot create a wake-up descriptor");
        }
        std::promise<Result<void>> started;
        auto outcome = started.get_future();
        thread_ = std::thread([this, started = std::move(started)]() mutable {
            pthread_setname_np(pthread_self(), "varnel-capture");
            if (!guarded("capture session", [&] { run(started); })) {
                // The session is over; say so to whoever asks, start() included if it still waits.
                shared_->ended = true;
                try {
                    started.set_value(make_error("capture session failed"));
                } catch (const std::future_error&) {
                    // start() had its answer already (promise_already_satisfied).
                }
            }
        });
        auto result = outcome.get();
        if (!result) {
            thread_.join();
        }
        return result;
    }

private:
    Result<void> set_up()
    {
        shared_->connection = x11::Connection::open();
        if (!shared_->connection) {
            return make_error("cannot open the X display");
        }
        Display* d = shared_->connection->display();
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        if (!XCompositeQueryExtension(d, &event_base, &error_base) || !XCompositeQueryVersion(d, &major, &minor) ||
            (major == 0 && minor < 2)) {
            return make_error("the X server has no Composite extension 0.2");
        }
        have_damage_ = XDamageQueryExtension(d, &damage_event_base_, &error_base) != 0;
        shared_->have_shm = XShmQueryExtension(d) != 0;

        shared_->connection->clear_error();
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, window_, &attributes) == 0) {
            return make_error("the window no longer exists");
        }
        shared_->visual = attributes.visual;
        shared_->depth = attributes.depth;
        width_ = static_cast<std::uint32_t>(attributes.width);
        height_ = static_cast<std::uint32_t>(attributes.height);
        viewable_ = attributes.map_state == IsViewable;

        XSelectInput(d, window_, StructureNotifyMask);
        // A compositing window manager may have redirected the window already (BadAccess); its
        // backing pixmap can be named all the same.
        XCompositeRedirectWindow(d, window_, CompositeRedirectAutomatic);
        if (have_damage_) {
            damage_ = XDamageCreate(d, window_, XDamageReportNonEmpty);
        }
        const int error = shared_->connection->sync_error();
        if (error == BadWindow) {
            return make_error("the window no longer exists");
        }
        if (error != 0 && error != BadAccess) {
            return make_error("X error " + std::to_string(error) + " while redirecting the window");
        }
        return {};
    }

    void run(std::promise<Result<void>>& started)
    {
        {
            auto ready = set_up();
            const bool ok = ready.ok();
            started.set_value(std::move(ready));
            if (!ok) {
                return;
            }
        }
        Display* d = shared_->connection->display();
        const auto settle_until = std::chrono::steady_clock::now() + kFirstFrameSettle;
        bool first_due = false;
        bool delivered = false;
        bool destroyed = false;
        while (!shared_->stop) {
            bool renamed = false;
            {
                std::lock_guard lock(shared_->mutex);
                while (XPending(d) > 0) {
                    XEvent event{};
                    XNextEvent(d, &event);
                    handle(event, first_due, renamed, destroyed);
                }
            }
            if (destroyed) {
                break;
            }
            if (!delivered && std::chrono::steady_clock::now() >= settle_until) {
                first_due = true;
            }
            if (viewable_ && (renamed || (first_due && !delivered))) {
                delivered = deliver_frame() || delivered;
            }
            int timeout_ms = -1;
            if (!delivered && !first_due) {
                const auto left = settle_until - std::chrono::steady_clock::now();
                timeout_ms = static_cast<int>(
                    std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
            // Frames read pixels through the connection on other threads: wait without touching it.
            (void)x11::wait_readable(ConnectionNumber(d), shared_->wake, timeout_ms);
            shared_->wake.clear();
        }

        {
            std::lock_guard lock(shared_->mutex);
            if (damage_ != 0) {
                XDamageDestroy(d, damage_);
            }
            if (!destroyed) {
                XCompositeUnredirectWindow(d, window_, CompositeRedirectAutomatic);
                XSelectInput(d, window_, NoEventMask);
            }
            XSync(d, False);
        }
        if (destroyed) {
            sink_.on_closed();
            shared_->ended = true;
        }
    }

    // Runs with the connection locked.
    void handle(const XEvent& event, bool& first_due, bool& renamed, bool& destroyed)
    {
        if (have_damage_ && event.type == damage_event_base_ + XDamageNotify) {
            // The window has repainted since the redirect; one report is all we need.
            first_due = true;
            XDamageDestroy(shared_->connection->display(), damage_);
            damage_ = 0;
            return;
        }
        switch (event.type) {
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) {
                destroyed = true;
                damage_ = 0;  // went with the window
            }
            break;
        case UnmapNotify:
            // The last frame stays: its pixmap keeps the content the window had.
            viewable_ = false;
            break;
        case MapNotify:
            // A mapped window gets a new backing pixmap.
            viewable_ = true;
            renamed = true;
            break;
        case ConfigureNotify: {
            const auto w = static_cast<std::uint32_t>(event.xconfigure.width);
            const auto h = static_cast<std::uint32_t>(event.xconfigure.height);
            if (w != width_ || h != height_) {
                width_ = w;
                height_ = h;
                renamed = true;
            }
            break;
        }
        default: break;
        }
    }

    // Names the current backing pixmap and hands it to the sink as the new frame.
    bool deliver_frame()
    {
        Pixmap pixmap = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        {
            std::lock_guard lock(shared_->mutex);
            Display* d = shared_->connection->display();
            shared_->connection->clear_error();
            pixmap = XCompositeNameWindowPixmap(d, window_);
            Window root = 0;
            int x = 0;
            int y = 0;
            unsigned int w = 0;
            unsigned int h = 0;
            unsigned int border = 0;
            unsigned int depth = 0;
            const bool sized = XGetGeometry(d, pixmap, &root, &x, &y, &w, &h, &border, &depth) != 0;
            if (shared_->connection->sync_error() != 0 || !sized) {
                // Not viewable any more (an unmap is on its way), or gone.
                XFreePixmap(d, pixmap);
                XSync(d, False);
                return false;
            }
            width = w;
            height = h;
        }
        sink_.on_frame(std::make_shared<X11Frame>(shared_, pixmap, width, height));
        return true;
    }

    Window window_;
    CaptureSink& sink_;
    std::shared_ptr<SessionShared> shared_ = std::make_shared<SessionShared>();
    std::thread thread_;
    bool have_damage_ = false;
    int damage_event_base_ = 0;
    Damage damage_ = 0;
    bool viewable_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace

Result<std::unique_ptr<CaptureSession>> X11CaptureLayer::start(NativeWindowId window, CaptureSink& sink)
{
    auto session = std::make_unique<X11CaptureSession>(static_cast<Window>(window), sink);
    if (auto started = session->start(); !started) {
        return make_error(started.error());
    }
    return std::unique_ptr<CaptureSession>(std::move(session));
}

std::unique_ptr<CaptureLayer> make_capture_layer()
{
    // Sessions open their connections on their own threads; the handler that records their
    // errors is put in place here, on the thread that builds the layer (the UI thread, at start-up).
    x11::Connection::install_error_handler();
    return std::make_unique<X11CaptureLayer>();
}

}  // namespace varnel
