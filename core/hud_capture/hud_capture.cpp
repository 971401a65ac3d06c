// SPDX-License-Identifier: MIT
#include "hud_capture/hud_capture.hpp"

#include <algorithm>

#include "hud_capture/hud_region.hpp"

namespace varnel {

namespace {

// A cached window is reused while it is less than two whole seconds old and still visible.
constexpr std::chrono::seconds kWindowCacheLifetime{2};

}  // namespace

HudCapture::HudCapture(GameWindowSource& windows, CaptureLayer& layer, Clock now)
    : windows_(windows), layer_(layer), now_(std::move(now))
{
}

HudCapture::~HudCapture()
{
    stop_capture();
}

std::optional<NativeWindowId> HudCapture::find_game_window()
{
    for (const NativeWindowId window : windows_.top_level_windows()) {
        if (!windows_.is_visible(window)) {
            continue;
        }
        const auto paths = windows_.owner_image_paths(window);
        if (std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return is_game_image_path(p); })) {
            return window;
        }
    }
    return std::nullopt;
}

Result<CaptureStatus> HudCapture::ensure_capture()
{
    std::lock_guard session_lock(session_mutex_);
    if (session_) {
        if (!session_->ended()) {
            return CaptureStatus::running;
        }
        // The window went away and its session ended with it: forget it, so that a restarted
        // game is searched for and found instead of being reported as running for ever.
        session_.reset();
    }

    std::optional<NativeWindowId> target;
    {
        std::lock_guard cache_lock(cache_mutex_);
        if (cache_ && now_() - cache_->found_at < kWindowCacheLifetime && windows_.is_visible(cache_->window)) {
            target = cache_->window;
        }
    }
    if (!target) {
        target = find_game_window();
        if (!target) {
            return CaptureStatus::no_window;
        }
        std::lock_guard cache_lock(cache_mutex_);
        cache_ = CachedWindow{*target, now_()};
    }

    auto started = layer_.start(*target, *this);
    if (!started) {
        return make_error("start capture failed: " + started.error());
    }
    session_ = std::move(started).value();
    return CaptureStatus::running;
}

Result<std::optional<HudFrame>> HudCapture::crop_hud()
{
    (void)ensure_capture();
    std::lock_guard frame_lock(frame_mutex_);
    if (!frame_) {
        return std::optional<HudFrame>{};
    }
    const auto region = hud_region(frame_->width(), frame_->height());
    if (!region) {
        return std::optional<HudFrame>{};
    }
    auto crop = frame_->copy(*region);
    if (!crop) {
        return make_error(crop.error());
    }
    return std::optional<HudFrame>{std::move(crop).value()};
}

void HudCapture::stop_capture()
{
    {
        std::lock_guard session_lock(session_mutex_);
        // Destroying the session waits for its thread; its last frame may still arrive meanwhile,
        // which is why the frame slot is emptied afterwards.
        session_.reset();
    }
    std::lock_guard frame_lock(frame_mutex_);
    frame_.reset();
}

void HudCapture::on_frame(std::shared_ptr<const CapturedFrame> frame)
{
    std::shared_ptr<const CapturedFrame> previous;
    std::lock_guard frame_lock(frame_mutex_);
    previous = std::exchange(frame_, std::move(frame));
}

void HudCapture::on_closed()
{
    std::lock_guard frame_lock(frame_mutex_);
    frame_.reset();
}

}  // namespace varnel
