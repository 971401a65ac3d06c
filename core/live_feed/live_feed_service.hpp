// SPDX-License-Identifier: MIT
#pragma once
// The live feed's commands and its polling task.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "bridge/command_table.hpp"
#include "live_feed/live_feed.hpp"
#include "shell/app_handle.hpp"

namespace varnel {

inline constexpr std::chrono::milliseconds kPollPeriod{5000};

// Fetches one address; the shell's version runs the LiveFeed client on the HTTP pool.
using Fetch = std::function<asio::awaitable<Result<HttpReply>>(std::string url, BodyRead read)>;

// set_crcon_config, start_live_feed, stop_live_feed, get_live_feed_status.
void add_live_feed_commands(CommandTable& table, std::shared_ptr<LiveFeed> feed, AppHandle app);

// start_live_feed: checks and probes the configured address, then replaces any running polling
// task with a fresh one. Fails with "CRCON URL not configured", "connection failed: {}" or
// "CRCON probe returned {}", changing nothing.
asio::awaitable<CommandResult> start_live_feed(std::shared_ptr<LiveFeed> feed, AppHandle app);

// One tick of the run `run`: fetch statistics and map start, compare, record the outcome in the
// status. `cancelled` is checked after every wait; once it is true no further step begins, and
// once `run` has ended (a stop came) nothing the tick does changes the feed any more.
asio::awaitable<void> run_tick(LiveFeed& feed, RunGeneration run, const Fetch& fetch, const EventSink& emit,
                               const std::function<bool()>& cancelled);
// The same for the current run.
asio::awaitable<void> run_tick(LiveFeed& feed, const Fetch& fetch, const EventSink& emit,
                               const std::function<bool()>& cancelled);

// When the tick after one that fired at `fired` is due, given that it was due at `due`: on
// schedule the next comes one period after `due`; a late tick restarts the schedule from itself.
std::chrono::steady_clock::time_point next_tick_due(std::chrono::steady_clock::time_point due,
                                                    std::chrono::steady_clock::time_point fired,
                                                    std::chrono::steady_clock::duration period);

// The base address every request of the feed starts from: blanks around it and trailing '/'
// removed.
std::string feed_base_address(std::string_view configured_url);

}  // namespace varnel
