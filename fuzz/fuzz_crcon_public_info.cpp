// SPDX-License-Identifier: MIT
// A "get_public_info" reply body, as the live feed reads it for the map's start.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "live_feed/crcon_records.hpp"
#include "live_feed/kill_detection.hpp"
#include "live_feed/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace varnel;
    auto reply = read_public_info_response(std::string_view(reinterpret_cast<const char*>(data), size));
    if (reply && reply->result.current_map && reply->result.current_map->start) {
        std::optional<std::int64_t> last;
        (void)note_map_start(last, saturating_i64(*reply->result.current_map->start));
    }
    return 0;
}
