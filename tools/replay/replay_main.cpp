// SPDX-License-Identifier: MIT
// varnel-replay --stats STATS.jsonl --info INFO.jsonl [--me-id ID] [--me-name NAME]
//               [--pairing evidence|map-order]
//
// Replays recorded CRCON replies through the live feed's own tick: line N of each file is the
// body that tick N received (an empty info line: that tick's public-info request failed). Prints
// one JSON line per emitted event, {"tick":N,"event":NAME,"payload":...}, and one per failed tick,
// {"tick":N,"error":TEXT}, so a user can see why the feed showed what it showed.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "live_feed/live_feed.hpp"
#include "live_feed/live_feed_service.hpp"

namespace {

using varnel::BodyRead;
using varnel::HttpReply;
using varnel::Json;
using varnel::Result;

// Exit status for bad arguments and also for an input file that cannot be opened; --help exits
// with 0.
constexpr int kUsageError = 2;

void usage()
{
    std::cerr << "usage: varnel-replay --stats STATS.jsonl --info INFO.jsonl [--me-id ID] [--me-name NAME]\n"
                 "                     [--pairing evidence|map-order]\n"
                 "  Each file holds one CRCON reply body per line; line N is tick N (from 0).\n"
                 "  An empty line in the info file means that tick's public-info request failed.\n"
                 "  --pairing map-order pairs a player's victims and weapons in the maps' own order\n"
                 "  instead of as the victims' statistics say (the shell's way), to compare the two.\n";
}

// Returns false only if the file cannot be opened; an empty file succeeds and leaves the vector
// empty.
bool read_lines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Blank lines are kept, because a line's index is its tick number: "a\n\nb\n" gives "a", ""
    // and "b", and the final newline adds no fourth entry.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::move(line));
    }
    return true;
}

// Wraps a ready reply as the awaitable that a Fetch must return. The parameter is taken by value
// so that it lives in the coroutine frame; a reference to the caller's temporary could dangle
// before the coroutine first runs.
asio::awaitable<Result<HttpReply>> answer(Result<HttpReply> reply)
{
    co_return reply;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string stats_path;
    std::string info_path;
    varnel::CrconConfig config{"replay", "", ""};
    auto pairing = varnel::PairingOrder::by_evidence;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        // Every option other than --help needs a value, so one in last place is a usage error.
        if (i + 1 >= argc) {
            usage();
            return kUsageError;
        }
        // Steps past the value, so the loop's own increment lands on the next option.
        const std::string value = argv[++i];
        if (arg == "--stats") {
            stats_path = value;
        } else if (arg == "--info") {
            info_path = value;
        } else if (arg == "--me-id") {
            config.my_player_id = value;
        } else if (arg == "--me-name") {
            // An unknown pairing value fails this test and falls through to the usage error.
            config.my_player_name = value;
        } else if (arg == "--pairing" && (value == "evidence" || value == "map-order")) {
            pairing = value == "evidence" ? varnel::PairingOrder::by_evidence : varnel::PairingOrder::map_order;
        } else {
            usage();
            return kUsageError;
        }
    }
    if (stats_path.empty() || info_path.empty()) {
        usage();
        return kUsageError;
    }
    std::vector<std::string> stats;
    std::vector<std::string> info;
    if (!read_lines(stats_path, stats) || !read_lines(info_path, info)) {
        std::cerr << "varnel-replay: cannot read " << (stats.empty() ? stats_path : info_path) << "\n";
        return kUsageError;
    }

    // Built once, outside the loop, so that all ticks go through the same feed object.
    varnel::LiveFeed feed(nullptr, pairing);
    feed.set_config(config);
    // Declared ahead of the lambdas, which capture it by reference and so see the loop's current
    // tick.
    std::size_t tick = 0;
    // The recorded replies stand in for the network; everything after them is the shell's code.
    const varnel::Fetch fetch = [&](std::string url, BodyRead) {
        // Only the end of the URL is compared, so the configured base address does not matter. The
        // index is in range because the loop stops at stats.size().
        if (url.ends_with("/api/get_live_game_stats")) {
            return answer(HttpReply{200, stats[tick], std::nullopt});
        }
        // An info file that runs short acts as if padded with empty lines: with three stats lines
        // and one info line, ticks 1 and 2 get the error below.
        if (tick < info.size() && !info[tick].empty()) {
            return answer(HttpReply{200, info[tick], std::nullopt});
        }
        return answer(varnel::make_error("no recorded reply"));
    };
    const varnel::EventSink emit = [&](std::string_view name, const Json& payload) {
        Json line = Json::object();
        line["tick"] = tick;
        line["event"] = name;
        line["payload"] = payload;
        std::cout << line.dump() << '\n';
    };
    const std::function<bool()> never_cancelled = [] { return false; };

    asio::io_context io;
    for (tick = 0; tick < stats.size(); ++tick) {
        // Cleared before each tick so that an error found afterwards belongs to this tick and not
        // an earlier one.
        feed.update_status([](varnel::FeedStatus& status) { status.last_error.reset(); });
        asio::co_spawn(io, varnel::run_tick(feed, fetch, emit, never_cancelled), [](std::exception_ptr) {});
        // Once run() has run out of work the context stays stopped, and without a restart the next
        // run() would return at once without running the tick.
        io.restart();
        // Blocks until the tick's coroutine is done, so ticks never overlap and output stays in
        // tick order.
        io.run();
        // Checked after the run, so a tick's error line follows any events it emitted.
        if (const auto error = feed.status().last_error) {
            Json line = Json::object();
            line["tick"] = tick;
            line["error"] = *error;
            std::cout << line.dump() << '\n';
        }
    }
    std::cout.flush();
    return 0;
}
