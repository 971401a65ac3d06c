// SPDX-License-Identifier: MIT
#include "feed_lock/feed_lock.hpp"

#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/async_result.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "shell/app_config.hpp"
#include "util/guard.hpp"

namespace varnel {

namespace {

// Switches the feed window between letting all mouse input through and taking it over a strip
// along its top. set_locked() stores the flag, takes a new generation number and first makes the
// window ignore the mouse in both cases; an unlock that found the window then posts a hover task
// to a strand of its own. That task polls cursor and window on the UI thread and flips the mouse
// setting as the cursor enters or leaves the strip. The generation, read under the mutex, links
// the two: a task whose number is outdated ends itself.
enum class HoverStep { unknown, carry_on, end };

// A missing window leaves both flags false, which set_locked() does not treat as an error: it
// starts no hover task but still emits the event and succeeds.
struct LockApplied {
    bool window_found = false;
    bool failed = false;
    std::string error;
};

// What a cycle saw; equal scenes in a row mean nothing moved.
struct HoverScene {
    bool visible = false;
    CursorPosition cursor;
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const HoverScene& o) const
    {
        return visible == o.visible && cursor.x == o.cursor.x && cursor.y == o.cursor.y &&
               position.x == o.position.x && position.y == o.position.y && size.width == o.size.width &&
               size.height == o.size.height;
    }
};

struct HoverOutcome {
    HoverStep step = HoverStep::unknown;
    std::optional<bool> applied;  // accepts the mouse: true; ignores it: false
    std::optional<HoverScene> scene;
};


}  // namespace

bool cursor_over_strip(CursorPosition cursor, PhysicalPosition window, std::uint32_t width, double scale)
{
    // With the window at (100, 50), width 400 and scale 1.5, the strip takes x from 100 to below
    // 500 and y from 50 to below 98.
    const double left = window.x;
    const double top = window.y;
    return left <= cursor.x && cursor.x < left + static_cast<double>(width) && top <= cursor.y &&
           cursor.y < top + kStripHeightLogical * scale;
}

std::shared_ptr<FeedLock> FeedLock::create(AppHandle app)
{
    // The constructor is private, so std::make_shared could not call it; shared ownership is
    // required because shared_from_this() is used later.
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
    const LockApplied applied = co_await app_.on_ui([](WindowSystem& windows) {
        LockApplied out;
        Window* feed = windows.window(kFeedLabel);
        if (feed == nullptr) {
            return out;
        }
        out.window_found = true;
        if (auto done = feed->set_ignore_cursor_events(true); !done) {
            out.error = done.error();
            out.failed = true;
        }
        return out;
    });
    if (applied.window_found) {
        // A failed call matters only for a lock. After an unlock the hover task sets the mouse
        // state itself, as its `applied` starts out empty.
        if (locked && applied.failed) {
            co_return make_error(applied.error);
        }
        if (!locked) {
            // Spawned from a plain handler rather than from inside this coroutine's resumption.
            auto strand = app_.new_strand();
            asio::post(strand, [self = shared_from_this(), strand, generation] {
                asio::co_spawn(strand, self->hover(generation), LogTaskEnd("feed lock hover"));
            });
        }
    }
    (void)app_.emit("feed-lock-changed", locked);
    co_return Json(nullptr);
}

asio::awaitable<void> FeedLock::hover(std::uint64_t generation)
{
    // Holds the object for as long as the coroutine lives, across its waits.
    auto self = shared_from_this();
    // Not inside the timer's constructor call (GCC 12: see async/resume.hpp).
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    std::optional<bool> applied;
    std::optional<HoverScene> last_scene;
    int still_cycles = 0;
    for (;;) {
        // After 30 repeated scenes, roughly half a second, the wait grows to 250 ms; the first
        // changed scene resets the count and brings back 16 ms.
        timer.expires_after(still_cycles >= kRestCycles ? kRestPeriod : kHoverPeriod);
        co_await timer.async_wait(asio::use_awaitable);
        if (!is_current(generation)) {
            co_return;
        }
        // One trip to the UI thread per cycle, and the decision is taken there: a lock that lands
        // meanwhile is seen before anything is changed, so it cannot be undone by a late cycle.
        auto step = [self, generation, applied](WindowSystem& windows) {
            HoverOutcome out{HoverStep::carry_on, applied, std::nullopt};
            if (!self->is_current(generation)) {
                out.step = HoverStep::end;
                return out;
            }
            Window* feed = windows.window(kFeedLabel);
            if (feed == nullptr) {
                out.step = HoverStep::end;
                return out;
            }
            // A hidden window yields the same default scene each time, so it counts as still and
            // polling slows down.
            if (auto visible = feed->is_visible(); visible && !*visible) {
                out.scene = HoverScene{};
                return out;
            }
            const auto cursor = windows.cursor_position();
            const auto position = feed->outer_position();
            const auto size = feed->outer_size();
            if (!cursor || !position || !size) {
                return out;
            }
            out.scene = HoverScene{true, *cursor, *position, *size};
            const auto scale = feed->scale_factor();
            const bool over = cursor_over_strip(*cursor, *position, size->width, scale ? *scale : 1.0);
            // An empty `applied` equals neither true nor false, so the first readable cycle sets
            // the window whatever the answer is.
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
        // The scene must be tested for presence first: two empty optionals compare equal, and
        // cycles with unreadable positions would otherwise count as still.
        still_cycles = outcome.scene && outcome.scene == last_scene ? still_cycles + 1 : 0;
        last_scene = outcome.scene;
    }
}

}  // namespace varnel
