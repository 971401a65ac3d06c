// SPDX-License-Identifier: MIT
#include "feed_lock/feed_lock.hpp"

#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "app/app_config.hpp"

namespace varnel {

namespace {

enum class HoverStep { unknown, carry_on, end };

struct HoverOutcome {
    HoverStep step = HoverStep::unknown;
    std::optional<bool> applied;  // accepts the mouse: true; ignores it: false
};

}  // namespace

bool cursor_over_strip(CursorPosition cursor, PhysicalPosition window, std::uint32_t width, double scale)
{
    const double left = window.x;
    const double top = window.y;
    return left <= cursor.x && cursor.x < left + static_cast<double>(width) && top <= cursor.y &&
           cursor.y < top + kStripHeightLogical * scale;
}

std::shared_ptr<FeedLock> FeedLock::create(AppHandle app)
{
    return std::shared_ptr<FeedLock>(new FeedLock(std::move(app)));
}

bool FeedLock::locked() const
{
    std::lock_guard lock(mutex_);
    return locked_;
}

bool FeedLock::is_current(std::uint64_t generation) const
{
    std::lock_guard lock(mutex_);
    return generation_ == generation;
}

asio::awaitable<CommandResult> FeedLock::set_locked(bool locked)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        locked_ = locked;
        generation = ++generation_;  // the running hover task, if any, ends before its next cycle
    }
    // nullopt: there is no "feed" window.
    auto applied = co_await app_.on_ui([](WindowSystem& windows) -> std::optional<Result<void>> {
        Window* feed = windows.window(kFeedLabel);
        if (feed == nullptr) {
            return std::nullopt;
        }
        return feed->set_ignore_cursor_events(true);
    });
    if (applied) {
        if (locked && !*applied) {
            co_return make_error(applied->error());
        }
        if (!locked) {
            asio::co_spawn(app_.new_strand(), shared_from_this()->hover(generation), [](std::exception_ptr) {});
        }
    }
    (void)app_.emit("feed-lock-changed", locked);
    co_return Json(nullptr);
}

asio::awaitable<void> FeedLock::hover(std::uint64_t generation)
{
    auto self = shared_from_this();
    // A co_await inside a constructor call's arguments: GCC 12 destroys that temporary twice.
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    std::optional<bool> applied;
    for (;;) {
        timer.expires_after(kHoverPeriod);
        co_await timer.async_wait(asio::use_awaitable);
        if (!is_current(generation)) {
            co_return;
        }
        // One trip to the UI thread per cycle, and the decision is taken there: a lock that lands
        // meanwhile is seen before anything is changed, so it cannot be undone by a late cycle.
        auto step = [self, generation, applied](WindowSystem& windows) {
            HoverOutcome out{HoverStep::carry_on, applied};
            if (!self->is_current(generation)) {
                out.step = HoverStep::end;
                return out;
            }
            Window* feed = windows.window(kFeedLabel);
            if (feed == nullptr) {
                out.step = HoverStep::end;
                return out;
            }
            if (auto visible = feed->is_visible(); visible && !*visible) {
                return out;
            }
            const auto cursor = windows.cursor_position();
            const auto position = feed->outer_position();
            const auto size = feed->outer_size();
            if (!cursor || !position || !size) {
                return out;
            }
            const auto scale = feed->scale_factor();
            const bool over = cursor_over_strip(*cursor, *position, size->width, scale ? *scale : 1.0);
            if (applied != over) {
                (void)feed->set_ignore_cursor_events(!over);
                out.applied = over;  // also after a failure: retried only when the answer changes
            }
            return out;
        };
        const HoverOutcome outcome = co_await app_.on_ui(std::move(step));
        if (outcome.step == HoverStep::end) {
            co_return;
        }
        applied = outcome.applied;
    }
}

}  // namespace varnel
