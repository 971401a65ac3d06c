// SPDX-License-Identifier: MIT
#pragma once
// The JSON records of the CRCON link: what the page sends (connection settings, proxy requests)
// and the two CRCON API replies the live feed reads. Readers are strict: a record is read whole
// or not at all, and the error text says what is wrong and where.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "util/result.hpp"

namespace varnel {

// Name -> count. Order carries no meaning.
using CountMap = std::map<std::string, std::int64_t, std::less<>>;

struct CrconConfig {
    std::string url;
    std::string my_player_id;
    std::string my_player_name;
};

struct CrconReq {
    std::string id;
    std::string url;
    std::string endpoint;
};

struct RawPlayerStats {
    std::string player;
    std::string player_id;
    std::int64_t kills = 0;
    std::int64_t teamkills = 0;
    CountMap weapons;
    CountMap most_killed;
    // Current CRCON versions also say who killed this player (killer id, or name on older
    // servers) and with what. They only help to pair victims with weapons, so a record never
    // fails over them: missing, given twice or unreadable, they are simply absent.
    std::optional<CountMap> death_by;
    std::optional<CountMap> death_by_weapons;
};

struct LiveStatsResult {
    double snapshot_timestamp = 0.0;
    std::vector<RawPlayerStats> stats;
};

struct CurrentMap {
    std::optional<double> start;
};

struct PublicInfoResult {
    std::optional<CurrentMap> current_map;
};

template <class T>
struct CrconResponse {
    T result;
    bool failed = false;
};

// `config` argument of set_crcon_config, already parsed by the bridge.
Result<CrconConfig> read_crcon_config(const Json& value);
// Payload text of the "crcon-req" event.
Result<CrconReq> read_crcon_req(std::string_view text);
// Reply bodies of "get_live_game_stats" and "get_public_info".
Result<CrconResponse<LiveStatsResult>> read_live_stats_response(std::string_view body);
Result<CrconResponse<PublicInfoResult>> read_public_info_response(std::string_view body);

}  // namespace varnel
