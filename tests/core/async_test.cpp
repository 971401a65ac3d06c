// SPDX-License-Identifier: MIT
#include "async/notify_channel.hpp"
#include "async/resume.hpp"
#include "async/run_elsewhere.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include <asio/detached.hpp>
#include <stdexcept>

#include "fakes/fake_app.hpp"

namespace varnel {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;

// Exercises the coroutine helpers that carry wake-ups and results between threads: a notify
// channel, a one-shot suspension, blocking work with a time limit, and a hop to the UI thread.
// Each test builds its own FakeApp, which either runs one awaitable to its result or pumps until a
// condition holds. Detached coroutines report through locals captured by reference, so a test
// pumps before it reads them.
TEST(NotifyChannel, ABurstIsOneReceivePlusADrain)
{
    FakeApp app;
    NotifyChannel channel;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(channel.notify());
    }
    EXPECT_TRUE(app.run(channel.receive()));
    // Ten notifies were queued and receive took one, so drain returns 10 - 1 = 9 and leaves the
    // channel empty.
    EXPECT_EQ(channel.drain(), 9u);
    EXPECT_EQ(channel.drain(), 0u);
}

TEST(NotifyChannel, AWaitingReceiverWakesOnANotifyFromAnotherThread)
{
    FakeApp app;
    NotifyChannel channel;
    std::optional<bool> got;
    asio::co_spawn(app.handle().new_strand(), [&]() -> asio::awaitable<void> { got = co_await channel.receive(); },
                   asio::detached);
    // The condition is never true, so this pumps for the full 20 ms and lets the receiver start
    // and suspend. Without it the notify could come first, and the test would show a queued notify
    // being taken, not a wake-up.
    app.run_until([] { return false; }, 20ms);
    EXPECT_FALSE(got.has_value());
    std::thread([&] { channel.notify(); }).join();
    // ASSERT, because `got` is dereferenced next and must hold a value.
    ASSERT_TRUE(app.run_until([&] { return got.has_value(); }));
    EXPECT_TRUE(*got);
}

TEST(NotifyChannel, CloseEndsTheReceiverOnceTheBacklogIsTaken)
{
    FakeApp app;
    NotifyChannel channel;
    channel.notify();
    channel.close();
    // After close a notify is refused and adds nothing, so the backlog stays at the one queued
    // before it: the first receive gives true, the second false.
    EXPECT_FALSE(channel.notify());
    EXPECT_TRUE(app.run(channel.receive()));
    EXPECT_FALSE(app.run(channel.receive()));
}

TEST(SuspendUntil, ResumesOnceWhetherWokenInsideStartOrLaterFromManyThreads)
{
    FakeApp app;
    // Woken before start returns: the coroutine must still be suspended properly first.
    auto at_once = [](Wake wake) { wake(); };
    auto woken_at_once = [&]() -> asio::awaitable<int> {
        auto suspended = suspend_until(std::move(at_once));
        co_await std::move(suspended);
        co_return 1;
    };
    EXPECT_EQ(app.run(woken_at_once()), 1);

    // Woken by several threads at once: one resumption, the other calls do nothing.
    int resumed = 0;
    Wake kept;
    bool started = false;
    auto keep = [&kept, &started](Wake wake) {
        kept = std::move(wake);
        started = true;
    };
    asio::co_spawn(
        app.handle().new_strand(),
        [&]() -> asio::awaitable<void> {
            auto suspended = suspend_until(std::move(keep));
            co_await std::move(suspended);
            ++resumed;
        },
        asio::detached);
    // `kept` is filled only once the coroutine has run up to its suspension, so the threads must
    // not copy it before this.
    ASSERT_TRUE(app.run_until([&] { return started; }));
    std::vector<std::thread> wakers;
    for (int i = 0; i < 4; ++i) {
        // Each thread calls its own copy of the Wake, yet all four copies stand for the same
        // suspension.
        wakers.emplace_back([kept] { kept(); });
    }
    for (auto& waker : wakers) {
        waker.join();
    }
    ASSERT_TRUE(app.run_until([&] { return resumed > 0; }));
    // The wait above ends at the first resumption. This extra pumping gives a second one time to
    // show up in the count.
    app.run_until([] { return false; }, 20ms);
    EXPECT_EQ(resumed, 1);
}

TEST(RunBlockingFor, ReportsFinishedFailedAndTimedOut)
{
    FakeApp app;
    const auto blocking = app.handle().blocking();

    auto finished = app.run(run_blocking_for(blocking, 2s, [] { return 42; }));
    EXPECT_EQ(finished.outcome, BlockingOutcome::finished);
    EXPECT_EQ(finished.value, 42);

    // The exception does not leave app.run: it becomes the outcome `failed` with an empty value.
    auto failed = app.run(run_blocking_for(blocking, 2s, []() -> int { throw std::runtime_error("boom"); }));
    EXPECT_EQ(failed.outcome, BlockingOutcome::failed);
    EXPECT_FALSE(failed.value.has_value());

    // A worker that overruns is left running; its late result is dropped.
    std::promise<void> release;
    // A shared future can be copied into the worker's lambda, which a plain future would not
    // allow.
    auto gate = release.get_future().share();
    auto late = app.run(run_blocking_for(blocking, 20ms, [gate] {
        gate.wait();
        return 7;
    }));
    // The gate opens only after these checks, so the worker cannot finish first and the timeout
    // does not depend on scheduling.
    EXPECT_EQ(late.outcome, BlockingOutcome::timed_out);
    EXPECT_FALSE(late.value.has_value());
    release.set_value();
}

TEST(RunOnUi, ResumesWithTheResultAndRethrows)
{
    FakeApp app;
    app.windows.add("main").visible = true;
    const auto handle = app.handle();
    // The handle comes in as a parameter, so the coroutine frame keeps its own copy and does not
    // depend on the lambda object.
    auto visible = app.run([](AppHandle h) -> asio::awaitable<bool> {
        co_return co_await h.on_ui([](WindowSystem& w) { return w.window("main")->is_visible().value(); });
    }(handle));
    EXPECT_TRUE(visible);
    // Captures with destructors must survive the hop exactly once. GCC 12 destroys a capturing
    // lambda written inside a co_await expression twice, so callers name it first.
    auto text = app.run([](AppHandle h) -> asio::awaitable<std::string> {
        auto owned = std::make_shared<std::string>(128, 'x');
        auto join = [owned, copy = std::string(64, 'y')](WindowSystem&) { return *owned + copy; };
        auto hop = h.on_ui(std::move(join));
        co_return co_await std::move(hop);
    }(handle));
    // 128 from the shared string plus 64 from the copied one; a capture lost on the way would
    // change the length.
    EXPECT_EQ(text.size(), 192u);
    // Without a time limit there is no outcome to report, so the worker's exception is rethrown to
    // the awaiting side.
    EXPECT_THROW(app.run(run_blocking(handle.blocking(), []() -> int { throw std::runtime_error("x"); })),
                 std::runtime_error);
}

}  // namespace
}  // namespace varnel
