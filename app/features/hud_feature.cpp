// SPDX-License-Identifier: MIT
#include "features/hud_feature.hpp"

#include <chrono>
#include <exception>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "hud_capture/hud_capture.hpp"
#include "hud_recog/hud_recogniser.hpp"
#include "platform.hpp"
#include "red_mil_poll/red_mil_poll.hpp"
#include "test_hooks.hpp"
#include "util/guard.hpp"

namespace varnel {

struct HudFeature::Impl {
    Impl(AppHandle handle, Platform& os) : app(std::move(handle)), platform(os) {}

    AppHandle app;
    Platform& platform;
    std::unique_ptr<GameWindowSource> windows = platform.make_game_window_source();
    std::unique_ptr<CaptureLayer> layer = platform.make_capture_layer();
    HudCapture capture{*windows, *layer};
    OcrEngineCell engines{[this] { return platform.make_ocr_engine(); }};
    std::chrono::milliseconds delay = test_hooks::recognition_delay();
    std::shared_ptr<RedMilPoll> poll = std::make_shared<RedMilPoll>();
    std::shared_ptr<RedMilReader> reader = std::make_shared<RedMilReader>(
        app, capture, [this](const HudFrame& crop) {
            if (delay.count() > 0) {
                std::this_thread::sleep_for(delay);
            }
            return recognise_hud(crop, engines);
        },
        timings());

    static RedMilTimings timings()
    {
        RedMilTimings timings;
        if (const auto limit = test_hooks::recognition_limit(); limit.count() > 0) {
            timings.recognition_limit = limit;
        }
        return timings;
    }
};

HudFeature::HudFeature(AppHandle app, Platform& platform)
    : impl_(std::make_unique<Impl>(std::move(app), platform))
{
}
HudFeature::~HudFeature() = default;

void HudFeature::add_commands(CommandTable& table)
{
    add_red_mil_commands(table, impl_->poll, impl_->reader);
}

void HudFeature::start_request_task(std::shared_ptr<NotifyChannel> requests)
{
    Impl* impl = impl_.get();
    // Load the OCR model soon after start-up rather than in the first reading a user waits for,
    // but not while the three pages are still loading on the same cores.
    auto warm_up = std::make_shared<asio::steady_timer>(impl->app.tasks(), std::chrono::seconds(2));
    warm_up->async_wait([impl, warm_up](std::error_code) {
        asio::post(impl->app.blocking(), [impl] {
            // A pool thread: an exception here would end the process.
            (void)guarded("OCR warm-up", [impl] { (void)impl->engines.get(); });
        });
    });
    // Ends only when the channel closes, which it never does while the shell runs.
    asio::co_spawn(impl->app.new_strand(), impl->reader->serve_requests(std::move(requests)),
                   LogTaskEnd("red-mil reader"));
}

}  // namespace varnel
