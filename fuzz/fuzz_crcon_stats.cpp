// SPDX-License-Identifier: MIT
// A "get_live_game_stats" reply body, as the live feed reads it each tick: the record, then the
// snapshot built from it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "live_feed/crcon_records.hpp"
#include "live_feed/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace varnel;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto reply = read_live_stats_response(body);
    if (!reply) {
        (void)reply.error().size();
        return 0;
    }
    const double time = reply->result.snapshot_timestamp;
    const Snapshot snapshot = build_snapshot(std::move(reply->result.stats), time);
    (void)snapshot;
    return 0;
}
