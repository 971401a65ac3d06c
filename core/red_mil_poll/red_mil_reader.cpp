// SPDX-License-Identifier: MIT
#include "red_mil_poll/red_mil_reader.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/run_elsewhere.hpp"

namespace varnel {

// Takes readings and reports them to the pages as events. A reading goes from the capture session
// through a cropped frame to recognition on the blocking pool, and a step that fails ends it early
// with a status in place of a result. serve_requests awaits one reading before it waits for the
// next notification, so its own readings do not overlap.
std::string_view red_mil_state_name(RedMilState state)
{
    switch (state) {
    case RedMilState::off: return "off";
    case RedMilState::no_window: return "no-window";
    case RedMilState::ready: return "ready";
    case RedMilState::unknown: break;
    }
    return "unknown";
}

RedMilReader::RedMilReader(AppHandle app, HudCapture& capture, Recognise recognise, RedMilTimings timings)
    : app_(std::move(app)), capture_(capture), recognise_(std::move(recognise)), timings_(timings)
{
}

void RedMilReader::emit_state(RedMilState state) const
{
    (void)app_.emit("red-mil-state", Json(red_mil_state_name(state)));
}

asio::awaitable<RedMilReading> RedMilReader::read_once() const
{
    const auto status = capture_.ensure_capture();
    if (!status || *status != CaptureStatus::running) {
        emit_state(RedMilState::no_window);
        co_return status_only("no-hll-window");
    }

    auto crop = capture_.crop_hud();
    if (!crop) {
        emit_state(RedMilState::no_window);
        co_return status_only("capture-error: " + crop.error());
    }
    // The crop has two layers: an error means the frame could not be read, an empty optional that
    // there is nothing to recognise yet.
    if (!crop->has_value()) {
        // A session started just now has not delivered its first frame yet: wait for it once.
        asio::steady_timer wait(co_await asio::this_coro::executor, timings_.frame_wait);
        // as_tuple returns the timer's error code as a value, so an aborted wait does not throw
        // here.
        co_await wait.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        crop = capture_.crop_hud();
        // An error on this second attempt also becomes "no-frame", and no state event goes out.
        if (!crop || !crop->has_value()) {
            co_return status_only("no-frame");
        }
    }

    // The closure owns its recogniser and frame, because after a timeout the worker still uses
    // them when this coroutine has ended.
    auto run = [recognise = recognise_, frame = std::move(**crop)] { return recognise(frame); };
    auto outcome = co_await run_blocking_for(app_.blocking(), timings_.recognition_limit, std::move(run));
    // Sent before the outcome is examined, so a timeout or a failed worker reports ready too.
    emit_state(RedMilState::ready);
    switch (outcome.outcome) {
    case BlockingOutcome::finished: co_return std::move(*outcome.value);
    case BlockingOutcome::timed_out: co_return status_only("ocr-timeout");
    case BlockingOutcome::failed:
    case BlockingOutcome::unknown: break;
    }
    co_return status_only("ocr-task-panic");
}

asio::awaitable<void> RedMilReader::serve_requests(std::shared_ptr<NotifyChannel> requests) const
{
    // Each wait runs as its own small task on the worker pool rather than on this task's strand.
    while (co_await asio::co_spawn(app_.tasks(), requests->receive(), asio::use_awaitable)) {
        // Presses that came in meanwhile are answered by this one reading.
        requests->drain();
        // A press arriving from here on has missed the drain and is left for the next turn of the
        // loop.
        const RedMilReading reading = co_await read_once();
        (void)app_.emit("red-mil", to_json(reading));
    }
}

}  // namespace varnel
