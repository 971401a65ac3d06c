// SPDX-License-Identifier: MIT
#include "live_feed/live_feed.hpp"

#include <utility>

#include "live_feed/poll_task.hpp"

namespace varnel {

// Keeps the live feed's shared state consistent while a polling task and stop requests may
// overlap. A tick enters through compare, which checks the map start, then the baseline snapshot,
// and passes resets and kills to the caller's sink. Stopping moves the generation on first and
// clears the state afterwards, so work still carrying the old run number is refused under the lock
// of the member it would change. A new task is stored only if its run is still the current one.
Json to_json(const FeedStatus& status)
{
    Json json = Json::object();
    json["connected"] = status.connected;
    json["url"] = status.url;
    json["last_snapshot_ts"] = status.last_snapshot_ts ? Json(*status.last_snapshot_ts) : Json(nullptr);
    json["last_error"] = status.last_error ? Json(*status.last_error) : Json(nullptr);
    json["players_tracked"] = status.players_tracked;
    return json;
}

LiveFeed::LiveFeed(std::unique_ptr<HttpClient> client, PairingOrder pairing)
    : client_(std::move(client)), pairing_(pairing)
{
}

void LiveFeed::set_config(CrconConfig config)
{
    std::lock_guard lock(config_mutex_);
    config_ = std::move(config);
}

CrconConfig LiveFeed::config() const
{
    std::lock_guard lock(config_mutex_);
    return config_;
}

FeedStatus LiveFeed::status() const
{
    std::lock_guard lock(status_mutex_);
    return status_;
}

void LiveFeed::update_status(const std::function<void(FeedStatus&)>& change)
{
    std::lock_guard lock(status_mutex_);
    change(status_);
}

// The run is checked under the same lock stop() later takes to clear the status, so a late update
// is either refused or wiped by that clearing.
bool LiveFeed::update_status(RunGeneration run, const std::function<void(FeedStatus&)>& change)
{
    std::lock_guard lock(status_mutex_);
    if (run != generation_.load()) {
        return false;
    }
    change(status_);
    return true;
}

std::optional<std::string> LiveFeed::compare(Snapshot current, std::optional<std::int64_t> map_start,
                                             const EventSink& emit)
{
    // The run is read once here; a stop arriving after this makes the comparison a no-op.
    return compare(generation(), std::move(current), map_start, emit);
}

std::optional<std::string> LiveFeed::compare(RunGeneration run, Snapshot current,
                                             std::optional<std::int64_t> map_start, const EventSink& emit)
{
    // A stop moves the generation on before it takes these locks to clear them; checked under
    // them, a comparison of an ended run either finishes before the clearing or changes nothing.
    if (map_start) {
        bool new_match = false;
        {
            std::lock_guard lock(last_map_start_mutex_);
            if (run != generation_.load()) {
                return std::nullopt;
            }
            new_match = note_map_start(last_map_start_, *map_start);
        }
        // The snapshot that reveals the new match is dropped, not kept as baseline: the next one
        // compared finds none and becomes it without events.
        if (new_match) {
            emit("match-reset", Json(nullptr));
            std::lock_guard lock(prev_snapshot_mutex_);
            prev_snapshot_.reset();
            return std::nullopt;
        }
    }

    // Held to the end, emission included, so a stop that arrives meanwhile clears the baseline
    // only after this comparison has put its own in place. The config lock is taken inside it;
    // nothing takes the two in the other order.
    std::lock_guard baseline_lock(prev_snapshot_mutex_);
    if (run != generation_.load()) {
        return std::nullopt;
    }
    const auto identity = [this] {
        std::lock_guard lock(config_mutex_);
        return Identity{config_.my_player_id, config_.my_player_name};
    };
    const Comparison comparison = compare_with_baseline(prev_snapshot_, std::move(current), identity, pairing_);
    if (comparison.outcome == BaselineOutcome::totals_fell) {
        emit("match-reset", Json(nullptr));
    }
    // The baseline lock is still held and is not recursive, so the sink must not call compare() or
    // stop() on this feed.
    for (const KillEvent& kill : comparison.kills) {
        emit("kill-event", to_json(kill));
    }
    // The baseline has already moved on, so the next tick is measured from this snapshot and the
    // error does not repeat by itself.
    if (comparison.outcome == BaselineOutcome::implausible) {
        return "implausible tick: " + std::to_string(comparison.implausible_kills) + " kills";
    }
    return std::nullopt;
}

RunGeneration LiveFeed::stop()
{
    RunGeneration next = 0;
    {
        std::lock_guard lock(task_mutex_);
        if (task_) {
            task_->cancel();
            task_.reset();
        }
        // A separate load and store lose no increment, because task_mutex_ is held.
        next = generation_.load() + 1;
        generation_.store(next);
    }
    {
        std::lock_guard lock(prev_snapshot_mutex_);
        prev_snapshot_.reset();
    }
    {
        std::lock_guard lock(last_map_start_mutex_);
        last_map_start_.reset();
    }
    {
        std::lock_guard lock(status_mutex_);
        status_.connected = false;
        status_.last_snapshot_ts.reset();
        status_.players_tracked = 0;
    }
    return next;
}

bool LiveFeed::replace_task(std::shared_ptr<PollTask> task, RunGeneration run)
{
    std::shared_ptr<PollTask> replaced;
    bool current = false;
    {
        std::lock_guard lock(task_mutex_);
        current = run == generation_.load();
        // Either way `replaced` ends up with the task to cancel: with run 3 at generation 4, the
        // new task itself, while the stored one stays.
        replaced = current ? std::exchange(task_, std::move(task)) : std::move(task);
    }
    // Cancelled after task_mutex_ is released; null when nothing was stored before.
    if (replaced) {
        replaced->cancel();
    }
    return current;
}

}  // namespace varnel
