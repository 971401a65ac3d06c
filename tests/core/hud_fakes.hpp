// SPDX-License-Identifier: MIT
#pragma once
// Fakes of the HUD reader's ports: a scripted window list, a capture layer whose sessions the test
// drives by hand, and frames made from plain pixel buffers.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hud_capture/hud_capture.hpp"
#include "hud_capture/hud_region.hpp"

namespace varnel::testing {

// One scripted entry of the window list. The field order matters, because game_window fills it
// positionally.
struct FakeTopWindow {
    NativeWindowId id = 0;
    bool visible = true;
    std::vector<std::string> image_paths;
};

class FakeGameWindows : public GameWindowSource {
public:
    std::vector<NativeWindowId> top_level_windows() override
    {
        std::lock_guard lock(mutex_);
        // Counted even when the list is empty, so a test can tell how often the list was asked
        // for.
        ++list_calls;
        std::vector<NativeWindowId> ids;
        for (const auto& w : windows) {
            ids.push_back(w.id);
        }
        return ids;
    }
    bool is_visible(NativeWindowId id) override
    {
        std::lock_guard lock(mutex_);
        const auto* w = find(id);
        return w != nullptr && w->visible;
    }
    std::vector<std::string> owner_image_paths(NativeWindowId id) override
    {
        std::lock_guard lock(mutex_);
        const auto* w = find(id);
        // An unknown id gives no paths, the same answer as a known window whose image_paths is
        // empty.
        return w != nullptr ? w->image_paths : std::vector<std::string>{};
    }

    std::vector<FakeTopWindow> windows;
    // Atomic, so a test can read it without the private mutex while another thread lists the
    // windows.
    std::atomic<int> list_calls{0};

private:
    // Call with mutex_ held, and use the pointer only while holding it, since it points into
    // `windows`. The first entry wins if an id appears twice; an unknown id gives null.
    const FakeTopWindow* find(NativeWindowId id) const
    {
        for (const auto& w : windows) {
            if (w.id == id) {
                return &w;
            }
        }
        return nullptr;
    }
    std::mutex mutex_;
};

// A whole window image held in memory, rows `row_pitch` bytes apart.
class BufferFrame : public CapturedFrame {
public:
    BufferFrame(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::size_t row_pitch)
        : pixels_(std::move(pixels)), width_(width), height_(height), row_pitch_(row_pitch)
    {
    }
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    Result<HudFrame> copy(const PixelRect& rect) const override
    {
        if (!fail_copy.empty()) {
            return make_error(fail_copy);
        }
        return copy_pixel_rows(pixels_.data(), row_pitch_, rect);
    }
    // While this is non-empty, each copy fails with it as the error.
    std::string fail_copy;

private:
    std::vector<std::uint8_t> pixels_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t row_pitch_;
};

// A frame whose every pixel encodes its own position: B = x % 256, G = y % 256, R = x / 256,
// A = y / 256 (and `padding` spare bytes per row).
inline std::shared_ptr<BufferFrame> position_frame(std::uint32_t width, std::uint32_t height, std::size_t padding = 0)
{
    // The pitch is in bytes: width 10 with padding 8 gives 48, so pixel (3, 2) starts at byte 2 *
    // 48 + 3 * 4 = 108. Widening first keeps the product out of 32-bit arithmetic.
    const std::size_t pitch = std::size_t{width} * 4 + padding;
    // Spare bytes keep 0xEE, as the loops below write only the pixels.
    std::vector<std::uint8_t> pixels(pitch * height, 0xEE);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &pixels[y * pitch + x * 4];
            // At x = 300, B is 44 and R is 1, so columns 256 apart still differ.
            p[0] = static_cast<std::uint8_t>(x % 256);
            p[1] = static_cast<std::uint8_t>(y % 256);
            p[2] = static_cast<std::uint8_t>(x / 256);
            p[3] = static_cast<std::uint8_t>(y / 256);
        }
    }
    return std::make_shared<BufferFrame>(std::move(pixels), width, height, pitch);
}

class FakeCaptureLayer;

class FakeSession : public CaptureSession {
public:
    FakeSession(FakeCaptureLayer& layer, NativeWindowId id, CaptureSink& to)
        : layer_(layer), window(id), sink(to)
    {
    }
    // Defined after FakeCaptureLayer, whose full type its body needs.
    ~FakeSession() override;
    bool ended() const override { return ended_flag.load(); }

    // What the layer's thread would do.
    void deliver(std::shared_ptr<const CapturedFrame> frame) { sink.on_frame(std::move(frame)); }
    void close_window()
    {
        // The sink hears of the closing first, so ended() is still false during on_closed.
        sink.on_closed();
        ended_flag = true;
    }

    // The layer must outlive its sessions, because each destructor calls back into it.
    FakeCaptureLayer& layer_;
    NativeWindowId window;
    CaptureSink& sink;
    std::atomic<bool> ended_flag{false};
};

class FakeCaptureLayer : public CaptureLayer {
public:
    Result<std::unique_ptr<CaptureSession>> start(NativeWindowId window, CaptureSink& sink) override
    {
        std::lock_guard lock(mutex_);
        // Failed starts are counted and recorded too, but they leave live_sessions and current
        // alone.
        ++starts;
        started_windows.push_back(window);
        if (!fail_start.empty()) {
            return make_error(fail_start);
        }
        auto session = std::make_unique<FakeSession>(*this, window, sink);
        current = session.get();
        ++live_sessions;
        // The session is already current and counted here, and a frame delivered now reaches the
        // sink before the caller holds the session. mutex_ is still held, so the hook must not
        // call start or destroy a session.
        if (on_start) {
            on_start(*session);
        }
        return std::unique_ptr<CaptureSession>(std::move(session));
    }

    void session_gone(FakeSession* session)
    {
        std::lock_guard lock(mutex_);
        --live_sessions;
        // A replaced session may be destroyed after its successor started; current then stays on
        // the newer one.
        if (current == session) {
            current = nullptr;
        }
    }

    std::string fail_start;
    std::function<void(FakeSession&)> on_start;  // runs inside start, e.g. to post a first frame
    int starts = 0;
    int live_sessions = 0;
    std::vector<NativeWindowId> started_windows;
    // Not owning: the caller of start holds the session, and its destructor clears this.
    FakeSession* current = nullptr;

private:
    std::mutex mutex_;
};

inline FakeSession::~FakeSession()
{
    layer_.session_gone(this);
}

inline FakeTopWindow game_window(NativeWindowId id, std::string path = "C:\\Games\\HLL\\HLL-Win64-Shipping.exe")
{
    return FakeTopWindow{id, true, {std::move(path)}};
}

}  // namespace varnel::testing
