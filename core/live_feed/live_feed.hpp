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

    // The snapshot comparison of one tick: a changed map start resets the match; otherwise the
    // snapshot is compared with the baseline and the inferred kills are emitted, in order, after
    // all of them have been made. The result is the tick's error, if the comparison found one
    // (a tick claiming implausibly many kills).
    std::optional<std::string> compare(Snapshot current, std::optional<std::int64_t> map_start,
                                       const EventSink& emit);

    // Stop routine: cancels the stored polling task and clears the comparison state and the
    // live parts of the status; `url` and `last_error` stay.
    void stop();
    // Stores `task` as the one polling task, cancelling whatever was stored: with every start
    // replacing its predecessor this way, at most one task is left uncancelled.
    void replace_task(std::shared_ptr<PollTask> task);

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

    std::atomic<int> active_pollers_{0};
};

}  // namespace varnel
