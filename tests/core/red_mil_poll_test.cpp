// SPDX-License-Identifier: MIT
#include "red_mil_poll/red_mil_poll.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <condition_variable>
#include <stdexcept>

#include "core/hud_fakes.hpp"
#include "fakes/fake_app.hpp"

namespace varnel {
namespace {

using testing::FakeApp;
using testing::FakeCaptureLayer;
using testing::FakeGameWindows;
using testing::FakeSession;
using testing::game_window;
using testing::position_frame;

// A recognition the test holds until it lets it go.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        // Opening is final: later calls of pass() go straight through, and opening again changes
        // nothing.
        open_ = true;
        changed_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        // Counts arrivals and is never lowered, so it still reads 1 after the one waiting worker
        // has gone on.
        ++waiting_;
        changed_.notify_all();
        // The condition covers both a gate opened before the wait began and a wake-up without
        // cause.
        changed_.wait(lock, [this] { return open_; });
    }
    int waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

class RedMilTest : public ::testing::Test {
protected:
    RedMilTest()
    {
        // The reader gets the fixture's recognise() as its recognition step, so the flags hold_
        // and throw_ steer what happens in it.
        reader_ = std::make_shared<RedMilReader>(app_.handle(), capture_,
                                                 [this](const HudFrame& crop) { return recognise(crop); }, timings_);
        add_red_mil_commands(commands_, poll_, reader_);
    }
    // A worker may still be parked in the gate, as after the timeout test, and would otherwise
    // never leave pass().
    ~RedMilTest() override { gate_.open(); }

    RedMilReading recognise(const HudFrame& crop)
    {
        // Count and crop width are noted before the gate, so a held recognition is already
        // counted.
        ++recognitions_;
        crops_seen_.push_back(crop.width);
        if (hold_) {
            gate_.pass();
        }
        if (throw_) {
            throw std::runtime_error("worker died");
        }
        return RedMilReading{1180, "ok", "1180  ||RED: 1180"};
    }

    // Runs a command the way a page call does and returns its answer. A rejection comes back as a
    // "rejected: ..." text, so it shows up in the caller's comparison instead of being lost.
    Json call(const std::string& name, Json args = Json::object())
    {
        const Command* command = commands_.find(name);
        EXPECT_NE(command, nullptr) << name;
        // Command and arguments are passed as parameters because those live in the coroutine's own
        // frame; captures would live only as long as the lambda object.
        auto run = [](const Command* c, Json a) -> asio::awaitable<Json> {
            auto result = co_await c->run_task(std::move(a));
            co_return result.ok() ? *result : Json("rejected: " + result.error());
        };
        return app_.run(run(command, std::move(args)));
    }

    std::vector<Json> states() const
    {
        std::vector<Json> out;
        for (const auto& e : app_.pages.events_named("red-mil-state")) {
            out.push_back(e.payload);
        }
        return out;
    }

    // Each session the layer starts delivers its first 1080p frame shortly after it has started.
    void game_delivers_frames()
    {
        layer_.on_start = [this](FakeSession& session) {
            // Posting delays the frame until start has returned, so a reading that has just
            // started the session finds no frame at first. The session is held by reference and
            // must still exist when the posted step runs.
            asio::post(app_.io(), [&session] { session.deliver(position_frame(1920, 1080)); });
        };
    }

    FakeApp app_;
    FakeGameWindows windows_;
    FakeCaptureLayer layer_;
    // Takes windows_ and layer_, so it must stay declared after them: members are built in the
    // order written.
    HudCapture capture_{windows_, layer_};
    RedMilTimings timings_{std::chrono::milliseconds(20), std::chrono::milliseconds(200)};
    std::shared_ptr<RedMilPoll> poll_ = std::make_shared<RedMilPoll>();
    std::shared_ptr<RedMilReader> reader_;
    CommandTable commands_;
    std::atomic<int> recognitions_{0};
    std::vector<std::uint32_t> crops_seen_;
    bool hold_ = false;
    bool throw_ = false;
    Gate gate_;
};

// The JSON form of what recognise() returns; the two must be changed together.
const Json kReading{{"value", 1180}, {"status", "ok"}, {"words", "1180  ||RED: 1180"}};

// The answer of a reading that found no value: only the status code differs from case to case.
Json status(const char* code)
{
    return Json{{"value", nullptr}, {"status", code}, {"words", ""}};
}

// The switch stays on although no window was found, and the later reading reports "no-window" a
// second time: an unchanged state is sent again.
TEST_F(RedMilTest, SwitchingOnWithoutTheGameReportsNoWindow)
{
    EXPECT_EQ(call("set_red_mil_auto", {{"enabled", true}}), Json(nullptr));
    EXPECT_EQ(states(), std::vector<Json>{"no-window"});
    EXPECT_EQ(call("get_red_mil_auto"), Json(true));
    EXPECT_EQ(call("read_red_mil_now"), status("no-hll-window"));
    EXPECT_EQ(states(), (std::vector<Json>{"no-window", "no-window"}));
}

TEST_F(RedMilTest, SwitchingOffStopsTheCaptureAndReadingsAnswerAutoOff)
{
    windows_.windows = {game_window(7)};
    call("set_red_mil_auto", {{"enabled", true}});
    ASSERT_EQ(layer_.live_sessions, 1);

    EXPECT_EQ(call("set_red_mil_auto", {{"enabled", false}}), Json(nullptr));
    EXPECT_EQ(layer_.live_sessions, 0);
    EXPECT_EQ(call("get_red_mil_auto"), Json(false));

    // The count is compared before and after, so that a reading while off is shown to stop before
    // it even looks for the game window.
    const int lists_before = windows_.list_calls;
    EXPECT_EQ(call("read_red_mil_now"), status("auto-off"));
    EXPECT_EQ(windows_.list_calls, lists_before) << "auto-off touches no capture";
    EXPECT_EQ(layer_.starts, 1);
    EXPECT_EQ(states(), (std::vector<Json>{"ready", "off"}));
}

TEST_F(RedMilTest, AReadingWaitsOnceForTheFirstFrameOfANewSession)
{
    windows_.windows = {game_window(7)};
    game_delivers_frames();
    // Set on the poll directly because the command would start a session itself. This way the
    // reading has to start it and wait for the frame.
    poll_->set_auto(true);  // on, but no session stored yet

    EXPECT_EQ(call("read_red_mil_now"), kReading);
    // One entry means one recognition, and 576 is 30 percent of the frame's 1920 pixels.
    EXPECT_EQ(crops_seen_, std::vector<std::uint32_t>{576});
    EXPECT_EQ(states(), std::vector<Json>{"ready"});
    EXPECT_TRUE(app_.pages.events_named("red-mil").empty()) << "the calling page alone gets the reading";
}

// The session starts but game_delivers_frames() was not called, so the wait runs out. The only
// state event is the "ready" from switching on.
TEST_F(RedMilTest, NoFrameAfterTheWaitIsReportedWithoutAStateEvent)
{
    windows_.windows = {game_window(7)};
    call("set_red_mil_auto", {{"enabled", true}});
    EXPECT_EQ(call("read_red_mil_now"), status("no-frame"));
    EXPECT_EQ(recognitions_, 0);
    EXPECT_EQ(states(), std::vector<Json>{"ready"});
}

TEST_F(RedMilTest, UnreadableFrameIsACaptureError)
{
    windows_.windows = {game_window(7)};
    call("set_red_mil_auto", {{"enabled", true}});
    auto frame = position_frame(1920, 1080);
    // The frame arrives but copying its pixels fails. The text set here ends up after the prefix
    // in the status, and the state turns to "no-window" although the window is still listed.
    frame->fail_copy = "BadDrawable";
    layer_.current->deliver(frame);
    EXPECT_EQ(call("read_red_mil_now"), status("capture-error: BadDrawable"));
    EXPECT_EQ(states(), (std::vector<Json>{"ready", "no-window"}));
}

TEST_F(RedMilTest, RecognitionOverrunningItsLimitTimesOutAndStillReportsReady)
{
    windows_.windows = {game_window(7)};
    game_delivers_frames();
    call("set_red_mil_auto", {{"enabled", true}});
    // The recognition now parks in the gate and cannot finish within the limit. The capture itself
    // worked, so the state stays "ready" while the status tells of the timeout.
    hold_ = true;
    EXPECT_EQ(call("read_red_mil_now"), status("ocr-timeout"));
    EXPECT_EQ(states(), (std::vector<Json>{"ready", "ready"}));
    EXPECT_EQ(gate_.waiting(), 1) << "the late worker is left running";
}

TEST_F(RedMilTest, AWorkerThatDiesGivesOcrTaskPanic)
{
    windows_.windows = {game_window(7)};
    game_delivers_frames();
    call("set_red_mil_auto", {{"enabled", true}});
    // The exception's own text is not passed on; the page gets a fixed code, and the state is
    // still "ready".
    throw_ = true;
    EXPECT_EQ(call("read_red_mil_now"), status("ocr-task-panic"));
    EXPECT_EQ(states(), (std::vector<Json>{"ready", "ready"}));
}

TEST_F(RedMilTest, AClosedGameIsFoundAgainAfterItRestarts)
{
    windows_.windows = {game_window(7)};
    game_delivers_frames();
    call("set_red_mil_auto", {{"enabled", true}});
    EXPECT_EQ(call("read_red_mil_now"), kReading);

    // Ends the running session, so the next reading must search for the window again and finds
    // none.
    layer_.current->close_window();
    windows_.windows = {};
    EXPECT_EQ(call("read_red_mil_now"), status("no-hll-window"));

    windows_.windows = {game_window(8)};
    EXPECT_EQ(call("read_red_mil_now"), kReading);
    // One start per window: the reading in between, with no game there, started nothing.
    EXPECT_EQ(layer_.started_windows, (std::vector<NativeWindowId>{7, 8}));
}

// Runs serve_requests as a background task fed by the channel. Tests step the app until a result
// shows, and closing the channel is what ends the task.
class RedMilRequestTask : public RedMilTest {
protected:
    void start_task()
    {
        asio::co_spawn(app_.handle().new_strand(), reader_->serve_requests(requests_),
                       [this](std::exception_ptr) { task_ended_ = true; });
    }
    std::size_t readings_sent() const { return app_.pages.events_named("red-mil").size(); }
    // The waiting task holds the channel and the channel its waiter: end the task before the app goes.
    void TearDown() override
    {
        // The gate comes first, since a recognition held in it would keep the task from ending.
        // Closing a channel that the test has already closed does no harm.
        gate_.open();
        requests_->close();
        EXPECT_TRUE(app_.run_until([this] { return task_ended_; }));
    }

    std::shared_ptr<NotifyChannel> requests_ = std::make_shared<NotifyChannel>();
    bool task_ended_ = false;
};

TEST_F(RedMilRequestTask, ABurstDuringAReadingCausesExactlyOneMoreReading)
{
    windows_.windows = {game_window(7)};
    game_delivers_frames();
    hold_ = true;
    start_task();

    requests_->notify();
    // Waits until the first reading is parked in the gate, so the ten requests that follow are
    // sure to fall inside it. They merge into one, which makes two readings in all.
    ASSERT_TRUE(app_.run_until([this] { return gate_.waiting() == 1; }));
    for (int i = 0; i < 10; ++i) {
        requests_->notify();
    }
    gate_.open();
    ASSERT_TRUE(app_.run_until([this] { return readings_sent() == 2; }));
    requests_->close();
    // Letting the task finish before the final count gives a surplus reading the chance to show
    // up.
    ASSERT_TRUE(app_.run_until([this] { return task_ended_; }));

    EXPECT_EQ(readings_sent(), 2u);
    EXPECT_EQ(recognitions_, 2);
    EXPECT_EQ(app_.pages.events_named("red-mil")[1].payload, kReading);
}

// Unlike read_red_mil_now, which answers "auto-off", a request from the channel is served with the
// switch off. The session it starts is left open.
TEST_F(RedMilRequestTask, AKeypadPressReadsWhileAutoIsOffAndLeavesTheSessionRunning)
{
    windows_.windows = {game_window(7)};
    game_delivers_frames();
    start_task();
    requests_->notify();
    ASSERT_TRUE(app_.run_until([this] { return readings_sent() == 1; }));
    EXPECT_EQ(app_.pages.events_named("red-mil")[0].payload, kReading);
    EXPECT_EQ(layer_.live_sessions, 1);
    EXPECT_FALSE(poll_->auto_enabled());
}

TEST_F(RedMilRequestTask, ServesManyReadingsInARowOnItsOwnStrand)
{
    windows_.windows = {game_window(7)};
    game_delivers_frames();
    start_task();
    for (std::size_t i = 1; i <= 40; ++i) {
        requests_->notify();
        // Waiting for each reading before the next request keeps requests from merging, so 40
        // requests must give exactly 40 readings.
        ASSERT_TRUE(app_.run_until([&] { return readings_sent() == i; })) << "reading " << i;
    }
    requests_->close();
    ASSERT_TRUE(app_.run_until([this] { return task_ended_; }));
    EXPECT_EQ(app_.pages.events_named("red-mil").back().payload, kReading);
}

TEST_F(RedMilRequestTask, WithoutTheGameEachBatchSendsNoHllWindow)
{
    start_task();
    requests_->notify();
    // Two requests in a row form one batch, hence one reading and one state event.
    requests_->notify();
    ASSERT_TRUE(app_.run_until([this] { return readings_sent() == 1; }));
    requests_->close();
    ASSERT_TRUE(app_.run_until([this] { return task_ended_; }));
    EXPECT_EQ(readings_sent(), 1u);
    EXPECT_EQ(app_.pages.events_named("red-mil")[0].payload, status("no-hll-window"));
    EXPECT_EQ(states(), std::vector<Json>{"no-window"});
}

}  // namespace
}  // namespace varnel
