// SPDX-License-Identifier: MIT
#pragma once
// LiveFeed: the live kill feed's shared state. One block, created at start-up and shared by the
// commands and the polling task; each member has its own lock, held only for a few reads or
// writes (and, for the baseline snapshot, through one comparison, which never waits).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"
#include "live_feed/crcon_records.hpp"
#include "live_feed/kill_detection.hpp"
#include "live_feed/snapshot.hpp"
#include "ports/http_client.hpp"

namespace varnel {

inline constexpr std::string_view kLiveFeedUserAgent = "varnel/0.1";

struct FeedStatus {
    bool connected = false;
    std::string url;
    std::optional<double> last_snapshot_ts;
    std::optional<std::string> last_error;
    std::uint64_t players_tracked = 0;
};

// {"connected","url","last_snapshot_ts","last_error","players_tracked"} in that order.
Json to_json(const FeedStatus& status);

using EventSink = std::function<void(std::string_view name, const Json& payload)>;

// Which run of the feed a polling task belongs to: every stop begins a new one. Cancelling a task
// cannot stop a step it has already begun (it may be past its last check), so everything a task
// leaves behind is checked against the current run under the lock of the member it changes.
using RunGeneration = std::uint64_t;

class PollTask;

class LiveFeed {
public:
    // `client` may be null where nothing is fetched through it (offline replay). `pairing` is
    // fixed for the feed's life; only tools that compare orders choose another one.
    explicit LiveFeed(std::unique_ptr<HttpClient> client, PairingOrder pairing = PairingOrder::by_evidence);

    HttpClient* client() const { return client_.get(); }

    void set_config(CrconConfig config);
    CrconConfig config() const;

    FeedStatus status() const;
    // Runs `change` on the status under its lock; it must not wait or call back.
    void update_status(const std::function<void(FeedStatus&)>& change);
    // The same, only while `run` is the current run; returns whether it ran.
    bool update_status(RunGeneration run, const std::function<void(FeedStatus&)>& change);

    // The snapshot comparison of one tick: a changed map start resets the match; otherwise the
    // snapshot is compared with the baseline and the inferred kills are emitted, in order, after
    // all of them have been made. With `run`, nothing happens unless it is the current run. The
    // result is the tick's error, if the comparison found one (a tick claiming implausibly many
    // kills).
    std::optional<std::string> compare(Snapshot current, std::optional<std::int64_t> map_start,
                                       const EventSink& emit);
    std::optional<std::string> compare(RunGeneration run, Snapshot current, std::optional<std::int64_t> map_start,
                                       const EventSink& emit);

    RunGeneration generation() const { return generation_.load(); }

    // Stop routine: cancels the stored polling task, begins a new run, and clears the comparison
    // state and the live parts of the status; `url` and `last_error` stay. Returns the new run.
    RunGeneration stop();
    // Stores `task` as the polling task of `run`, cancelling whatever was stored. A task for a
    // run that a later stop has already ended is cancelled instead and false returned: with every
    // start going through here, at most one task is left uncancelled.
    bool replace_task(std::shared_ptr<PollTask> task, RunGeneration run);

    // Polling tasks whose loop has begun and not yet ended (cancelled ones included until they
    // reach their next suspension point). For tests and diagnostics.
    int active_pollers() const { return active_pollers_.load(); }
    void poller_started() { ++active_pollers_; }
    void poller_ended() { --active_pollers_; }

private:
    std::unique_ptr<HttpClient> client_;
    const PairingOrder pairing_;

    mutable std::mutex config_mutex_;
    CrconConfig config_;

    mutable std::mutex status_mutex_;
    FeedStatus status_;

    std::mutex prev_snapshot_mutex_;
    std::optional<Snapshot> prev_snapshot_;

    std::mutex last_map_start_mutex_;
    std::optional<std::int64_t> last_map_start_;

    std::mutex task_mutex_;
    std::shared_ptr<PollTask> task_;
    // Written under task_mutex_ only; read under each member's own lock.
    std::atomic<RunGeneration> generation_{0};

    std::atomic<int> active_pollers_{0};
};

}  // namespace varnel
