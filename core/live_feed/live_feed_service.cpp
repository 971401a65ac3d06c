// SPDX-License-Identifier: MIT
#include "live_feed/live_feed_service.hpp"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "async/run_elsewhere.hpp"
#include "live_feed/http_status.hpp"
#include "live_feed/poll_task.hpp"
#include "live_feed/url_text.hpp"
#include "util/guard.hpp"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

// A wake-up this much after the due time still counts as on schedule (timer jitter).
constexpr auto kLateTolerance = std::chrono::milliseconds(5);

// `cancel`, when given, gives up a request under way (a stop of the feed).
Fetch fetch_with(std::shared_ptr<LiveFeed> feed, AppHandle app, std::shared_ptr<HttpCancel> cancel = nullptr)
{
    // Not a coroutine itself (GCC 12 and coroutine lambdas' parameters: see async/resume.hpp).
    return [feed = std::move(feed), app = std::move(app), cancel = std::move(cancel)](std::string url, BodyRead read) {
        // The work owns its feed, cancel handle and address, since it runs on the HTTP pool apart
        // from the code that asked for it.
        auto work = [feed, cancel, url = std::move(url), read]() -> Result<HttpReply> {
            HttpClient* client = feed->client();
            // A missing client becomes an ordinary error result, so a tick records it as "http: no
            // HTTP client" and a start fails with "connection failed: no HTTP client".
            if (client == nullptr) {
                return make_error("no HTTP client");
            }
            // Only the polling loop passes a cancel handle; the probe of start_live_feed has none
            // and takes the plain call.
            return cancel ? client->get_cancellable(url, read, *cancel) : client->get(url, read);
        };
        return run_blocking(app.http(), std::move(work));
    };
}

EventSink emit_with(AppHandle app)
{
    return [app = std::move(app)](std::string_view name, const Json& payload) {
        (void)app.emit(name, payload);  // a lost event is not retried
    };
}

// Step 7: the map start of the tick, or nothing when anything about the request fails.
std::optional<std::int64_t> map_start_from(const Result<HttpReply>& reply)
{
    // A transport failure, a refused status and an unreadable body all count the same here: the
    // comparison still runs, just without a map start.
    if (!reply || !is_success_status(reply->status) || reply->body_error) {
        return std::nullopt;
    }
    auto info = read_public_info_response(reply->body);
    if (!info || !info->result.current_map || !info->result.current_map->start) {
        return std::nullopt;
    }
    // The start is cut to whole units, so 1700000000.9 becomes 1700000000.
    return saturating_i64(*info->result.current_map->start);
}

// Passing the run along keeps a late tick of an ended run from writing its error over the status
// of the next one.
void record_tick_error(LiveFeed& feed, RunGeneration run, std::string error)
{
    (void)feed.update_status(run, [&](FeedStatus& status) { status.last_error = std::move(error); });
}

// Any failure of the statistics request records its error and ends the tick before compare, so no
// partial data is compared. The reference parameters must outlive the coroutine; run_tick ensures
// this by awaiting it.
asio::awaitable<void> tick_steps(LiveFeed& feed, RunGeneration run, const Fetch& fetch, const EventSink& emit,
                                 const std::function<bool()>& cancelled)
{
    // Read once per tick, so both requests go to the same server even if the configuration changes
    // between them.
    const std::string base = feed_base_address(feed.config().url);

    // Every awaitable is made in a statement of its own (GCC 12: see async/resume.hpp).
    auto stats_request = fetch(base + "/api/get_live_game_stats", BodyRead::on_success);
    const auto stats_reply = co_await std::move(stats_request);
    // Checked before the reply is looked at, so a request given up by a stop is not recorded as an
    // error.
    if (cancelled()) {
        co_return;
    }
    if (!stats_reply) {
        record_tick_error(feed, run, "http: " + stats_reply.error());
        co_return;
    }
    if (!is_success_status(stats_reply->status)) {
        record_tick_error(feed, run, "HTTP " + http_status_text(stats_reply->status));
        co_return;
    }
    if (stats_reply->body_error) {
        record_tick_error(feed, run, "json: " + *stats_reply->body_error);
        co_return;
    }
    auto stats = read_live_stats_response(stats_reply->body);
    if (!stats) {
        record_tick_error(feed, run, "json: " + stats.error());
        co_return;
    }
    // A reply can have a success status and parse well, yet still say that the command failed.
    if (stats->failed) {
        record_tick_error(feed, run, "CRCON reports failed");
        co_return;
    }

    const double snapshot_ts = stats->result.snapshot_timestamp;
    Snapshot snapshot = build_snapshot(std::move(stats->result.stats), snapshot_ts);
    // Counted before the snapshot is moved into compare. These are distinct ids: entries for a, b
    // and a again count as 2.
    const auto players = static_cast<std::uint64_t>(snapshot.players.size());
    (void)feed.update_status(run, [&](FeedStatus& status) {
        status.last_snapshot_ts = snapshot_ts;
        status.players_tracked = players;
    });

    // Requested only after the status has its new time and player count, so those stay current
    // even if this request fails.
    auto info_request = fetch(base + "/api/get_public_info", BodyRead::on_success);
    const auto info_reply = co_await std::move(info_request);
    if (cancelled()) {
        co_return;
    }
    // The outcome is assigned whatever it is, so an error left by an earlier tick does not outlive
    // a tick that gets this far.
    auto tick_error = feed.compare(run, std::move(snapshot), map_start_from(info_reply), emit);
    (void)feed.update_status(run, [&](FeedStatus& status) { status.last_error = std::move(tick_error); });
}

// Takes its shared pointers by value because it is spawned on its own and goes on after
// start_live_feed has returned.
asio::awaitable<void> poll_loop(std::shared_ptr<LiveFeed> feed, AppHandle app, std::shared_ptr<PollTask> task,
                                RunGeneration run)
{
    feed->poller_started();
    struct EndGuard {
        LiveFeed& feed;
        // Runs on every way out of the loop, exceptions included, so each poller_started is
        // matched by one poller_ended.
        ~EndGuard() { feed.poller_ended(); }
    } end_guard{*feed};

    const Fetch fetch = fetch_with(feed, app, task->http_cancel());
    const EventSink emit = emit_with(app);
    const std::function<bool()> cancelled = [task] { return task->cancelled(); };

    // Due at once, so the first tick does not wait a whole period.
    auto due = Clock::now();
    while (!task->cancelled()) {
        if (Clock::now() < due) {
            task->timer().expires_at(due);
            // as_tuple makes a cut-short wait return its error code instead of throwing; the flag
            // below then decides. A cancel that arrives after the loop's check posts to this
            // strand, so it reaches the timer only once the wait has begun.
            co_await task->timer().async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            if (task->cancelled()) {
                break;
            }
        }
        // Computed before the tick runs, so the time a tick takes does not shift the schedule.
        // With a 5 s period, a tick started at 0 that takes 7 s leaves 5 as the due time; the next
        // fires at 7 without waiting and sets 12.
        due = next_tick_due(due, Clock::now(), kPollPeriod);
        auto tick = run_tick(*feed, run, fetch, emit, cancelled);
        co_await std::move(tick);
    }
}

}  // namespace

std::string feed_base_address(std::string_view configured_url)
{
    // Blanks go first, because a blank at the end would hide the slashes before it: "host// "
    // gives "host".
    return std::string(strip_trailing_slashes(trim_unicode_whitespace(configured_url)));
}

Clock::time_point next_tick_due(Clock::time_point due, Clock::time_point fired, Clock::duration period)
{
    // With a 5 s period and a due time of 10.000, firing at 10.003 gives 15.000, so jitter does
    // not add up, while firing at 10.200 gives 15.200, so missed ticks are not made up in a burst.
    if (fired > due + kLateTolerance) {
        return fired + period;
    }
    return due + period;
}

asio::awaitable<void> run_tick(LiveFeed& feed, const Fetch& fetch, const EventSink& emit,
                               const std::function<bool()>& cancelled)
{
    // Not a coroutine itself, so the generation is taken at the call, not when the result is first
    // awaited.
    return run_tick(feed, feed.generation(), fetch, emit, cancelled);
}

asio::awaitable<void> run_tick(LiveFeed& feed, RunGeneration run, const Fetch& fetch, const EventSink& emit,
                               const std::function<bool()>& cancelled)
{
    // No failure ends the polling: an unexpected one is that tick's error like any other.
    std::string unexpected;
    try {
        auto steps = tick_steps(feed, run, fetch, emit, cancelled);
        co_await std::move(steps);
    } catch (const std::exception& e) {
        unexpected = std::string("internal: ") + e.what();
    }
    // The "internal: " prefix means the text is empty only when nothing was caught. After a cancel
    // the error is dropped.
    if (!unexpected.empty() && !cancelled()) {
        record_tick_error(feed, run, std::move(unexpected));
    }
}

asio::awaitable<CommandResult> start_live_feed(std::shared_ptr<LiveFeed> feed, AppHandle app)
{
    // Keeps its trailing slashes, because this is the text the status shows; they are removed only
    // for the probe.
    const std::string url(trim_unicode_whitespace(feed->config().url));
    if (url.empty()) {
        co_return make_error("CRCON URL not configured");
    }
    const Fetch fetch = fetch_with(feed, app);
    auto probe_request =
        fetch(std::string(strip_trailing_slashes(url)) + "/api/get_public_info", BodyRead::never);
    const auto probe = co_await std::move(probe_request);
    if (!probe) {
        co_return make_error("connection failed: " + probe.error());
    }
    if (!is_success_status(probe->status)) {
        co_return make_error("CRCON probe returned " + http_status_text(probe->status));
    }

    // Stopping only after the probe has succeeded leaves a running feed alone when a start fails.
    // The generation returned here marks the new run, and every status update below carries it.
    const RunGeneration run = feed->stop();
    const auto strand = app.new_strand();
    auto task = std::make_shared<PollTask>(strand);
    // poll_loop catches per tick; what reaches the handler is a fault of the loop itself.
    asio::co_spawn(strand, poll_loop(feed, app, task, run), LogTaskEnd("live feed"));
    // A stop (or another start) that came in since our own stop has the last word: the task is
    // cancelled and the status left as that one made it.
    if (feed->replace_task(std::move(task), run)) {
        (void)feed->update_status(run, [](FeedStatus& status) { status.connected = true; });
        (void)feed->update_status(run, [&](FeedStatus& status) { status.url = url; });
        (void)feed->update_status(run, [](FeedStatus& status) { status.last_error.reset(); });
    }
    // Also the answer when a later stop or start took over and the new task was not kept.
    co_return Json(nullptr);
}

void add_live_feed_commands(CommandTable& table, std::shared_ptr<LiveFeed> feed, AppHandle app)
{
    table.add_task("set_crcon_config", {{"config", ArgType::any}},
                   [feed](Json args) -> asio::awaitable<CommandResult> {
                       auto config = read_crcon_config(args.at("config"));
                       // A config that cannot be read returns here, before the stored one is
                       // touched.
                       if (!config) {
                           co_return make_error("invalid args `config` for command set_crcon_config: " +
                                                config.error());
                       }
                       feed->set_config(std::move(*config));
                       co_return Json(nullptr);
                   });
    table.add_task("start_live_feed", {}, [feed, app](Json) -> asio::awaitable<CommandResult> {
        auto start = start_live_feed(feed, app);
        co_return co_await std::move(start);
    });
    table.add_task("stop_live_feed", {}, [feed](Json) -> asio::awaitable<CommandResult> {
        feed->stop();
        co_return Json(nullptr);
    });
    table.add_task("get_live_feed_status", {}, [feed](Json) -> asio::awaitable<CommandResult> {
        co_return to_json(feed->status());
    });
}

}  // namespace varnel
