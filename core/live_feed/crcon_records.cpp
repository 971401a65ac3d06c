// SPDX-License-Identifier: MIT
#include "live_feed/crcon_records.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <utility>

#include "live_feed/strict_json.hpp"

namespace varnel {

namespace {

// Where a value sits, built on the stack while reading and turned into text only for an error.
struct Where {
    const Where* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;

    Where field(std::string_view name) const { return Where{this, name, 0, false}; }
    Where element(std::size_t i) const { return Where{this, {}, i, true}; }
};

std::string path_of(const Where& where)
{
    std::vector<const Where*> chain;
    for (const Where* w = &where; w->parent != nullptr; w = w->parent) {
        chain.push_back(w);
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->is_index) {
            path += "[" + std::to_string((*it)->index) + "]";
        } else {
            if (!path.empty()) {
                path += '.';
            }
            path += (*it)->key;
        }
    }
    return path;
}

Error fail_at(const Where& where, std::string what)
{
    const std::string path = path_of(where);
    if (!path.empty()) {
        what += " at " + path;
    }
    return make_error(std::move(what));
}

std::string describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
    }
    return "unexpected value";
}

Error wrong_type(const Json& value, std::string_view expected, const Where& where)
{
    return fail_at(where, "invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<std::string> read_string(const Json& value, const Where& where)
{
    if (const auto* s = value.get_ptr<const std::string*>()) {
        return *s;
    }
    return wrong_type(value, "a string", where);
}

Result<std::int64_t> read_integer(const Json& value, const Where& where)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return fail_at(where, "invalid value: integer `" + value.dump() +
                                          "` does not fit a signed 64-bit integer");
            }
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    return wrong_type(value, "an integer", where);
}

Result<double> read_number(const Json& value, const Where& where)
{
    if (value.is_number()) {
        return value.get<double>();
    }
    return wrong_type(value, "a number", where);
}

Result<bool> read_boolean(const Json& value, const Where& where)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    return wrong_type(value, "a boolean", where);
}

// A repeated key inside a map is not an error: the later value wins.
Result<CountMap> read_count_map(const Json& value, const Where& where)
{
    const auto* object = value.get_ptr<const Json::object_t*>();
    if (object == nullptr) {
        return wrong_type(value, "a map of names to integers", where);
    }
    CountMap map;
    for (const auto& [name, count] : *object) {
        auto n = read_integer(count, where.field(name));
        if (!n) {
            return make_error(n.error());
        }
        map.insert_or_assign(name, *n);
    }
    return map;
}

// A map that only an object-form record may carry, outside the record's own fields.
std::optional<CountMap> optional_count_map(const Json& record, std::string_view key)
{
    const auto* object = record.get_ptr<const Json::object_t*>();
    if (object == nullptr) {
        return std::nullopt;
    }
    const Json* found = nullptr;
    for (const auto& [name, value] : *object) {
        if (name == key) {
            if (found != nullptr) {
                return std::nullopt;  // which of the two is meant is unknown
            }
            found = &value;
        }
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    auto map = read_count_map(*found, Where{});
    if (!map) {
        return std::nullopt;
    }
    return std::move(*map);
}

enum class Need { unknown, required, defaulted, required_in_array_form };

struct FieldSpec {
    std::string_view name;
    Need need = Need::unknown;
};

// A record's field values, found by key in object form or by position in array form; nullptr
// where the field is absent. Checks presence and repeats, not the values themselves.
template <std::size_t N>
Result<std::array<const Json*, N>> collect_fields(const Json& value, const std::array<FieldSpec, N>& specs,
                                                  std::string_view record, const Where& where)
{
    std::array<const Json*, N> found{};
    bool array_form = false;
    if (const auto* object = value.get_ptr<const Json::object_t*>()) {
        for (const auto& [key, field_value] : *object) {
            for (std::size_t i = 0; i < N; ++i) {
                if (key == specs[i].name) {
                    if (found[i] != nullptr) {
                        return fail_at(where, "duplicate field `" + key + "`");
                    }
                    found[i] = &field_value;
                    break;
                }
            }
        }
    } else if (const auto* array = value.get_ptr<const Json::array_t*>()) {
        if (array->size() > N) {
            return fail_at(where, "invalid length " + std::to_string(array->size()) + ", expected " +
                                      std::string(record) + " with at most " + std::to_string(N) + " elements");
        }
        for (std::size_t i = 0; i < array->size(); ++i) {
            found[i] = &(*array)[i];
        }
        array_form = true;
    } else {
        return wrong_type(value, std::string(record) + " as an object or array", where);
    }
    for (std::size_t i = 0; i < N; ++i) {
        const bool required =
            specs[i].need == Need::required || (array_form && specs[i].need == Need::required_in_array_form);
        if (found[i] == nullptr && required) {
            return fail_at(where, "missing field `" + std::string(specs[i].name) + "`");
        }
    }
    return found;
}

// Reads `*field` into `out` when present; `out` keeps its default otherwise.
template <class T, class Read>
bool read_into(const Json* field, std::string_view name, const Where& where, Read read, T& out,
               std::string& error)
{
    if (field == nullptr) {
        return true;
    }
    auto value = read(*field, where.field(name));
    if (!value) {
        error = value.error();
        return false;
    }
    out = std::move(*value);
    return true;
}

Result<RawPlayerStats> read_player_stats(const Json& value, const Where& where)
{
    static constexpr std::array<FieldSpec, 6> kFields{{
        {"player", Need::required},
        {"player_id", Need::required},
        {"kills", Need::defaulted},
        {"teamkills", Need::defaulted},
        {"weapons", Need::defaulted},
        {"most_killed", Need::defaulted},
    }};
    auto fields = collect_fields(value, kFields, "RawPlayerStats", where);
    if (!fields) {
        return make_error(fields.error());
    }
    RawPlayerStats stats;
    std::string error;
    const auto& f = *fields;
    if (read_into(f[0], "player", where, read_string, stats.player, error) &&
        read_into(f[1], "player_id", where, read_string, stats.player_id, error) &&
        read_into(f[2], "kills", where, read_integer, stats.kills, error) &&
        read_into(f[3], "teamkills", where, read_integer, stats.teamkills, error) &&
        read_into(f[4], "weapons", where, read_count_map, stats.weapons, error) &&
        read_into(f[5], "most_killed", where, read_count_map, stats.most_killed, error)) {
        stats.death_by = optional_count_map(value, "death_by");
        stats.death_by_weapons = optional_count_map(value, "death_by_weapons");
        return stats;
    }
    return make_error(error);
}

Result<std::vector<RawPlayerStats>> read_stats_array(const Json& value, const Where& where)
{
    const auto* array = value.get_ptr<const Json::array_t*>();
    if (array == nullptr) {
        return wrong_type(value, "an array of player statistics", where);
    }
    std::vector<RawPlayerStats> out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        auto stats = read_player_stats((*array)[i], where.element(i));
        if (!stats) {
            return make_error(stats.error());
        }
        out.push_back(std::move(*stats));
    }
    return out;
}

Result<LiveStatsResult> read_live_stats_result(const Json& value, const Where& where)
{
    static constexpr std::array<FieldSpec, 2> kFields{{
        {"snapshot_timestamp", Need::required},
        {"stats", Need::required},
    }};
    auto fields = collect_fields(value, kFields, "LiveStatsResult", where);
    if (!fields) {
        return make_error(fields.error());
    }
    LiveStatsResult result;
    std::string error;
    if (read_into((*fields)[0], "snapshot_timestamp", where, read_number, result.snapshot_timestamp, error) &&
        read_into((*fields)[1], "stats", where, read_stats_array, result.stats, error)) {
        return result;
    }
    return make_error(error);
}

// null and an absent key both mean absent.
template <class T, class Read>
Result<std::optional<T>> read_nullable(const Json& value, const Where& where, Read read)
{
    if (value.is_null()) {
        return std::optional<T>{};
    }
    auto inner = read(value, where);
    if (!inner) {
        return make_error(inner.error());
    }
    return std::optional<T>{std::move(*inner)};
}

Result<CurrentMap> read_current_map(const Json& value, const Where& where)
{
    static constexpr std::array<FieldSpec, 1> kFields{{{"start", Need::defaulted}}};
    auto fields = collect_fields(value, kFields, "CurrentMap", where);
    if (!fields) {
        return make_error(fields.error());
    }
    CurrentMap map;
    std::string error;
    const auto read_start = [](const Json& v, const Where& w) {
        return read_nullable<double>(v, w, read_number);
    };
    if (read_into((*fields)[0], "start", where, read_start, map.start, error)) {
        return map;
    }
    return make_error(error);
}

Result<PublicInfoResult> read_public_info_result(const Json& value, const Where& where)
{
    static constexpr std::array<FieldSpec, 1> kFields{{{"current_map", Need::required_in_array_form}}};
    auto fields = collect_fields(value, kFields, "PublicInfoResult", where);
    if (!fields) {
        return make_error(fields.error());
    }
    PublicInfoResult info;
    std::string error;
    const auto read_map = [](const Json& v, const Where& w) {
        return read_nullable<CurrentMap>(v, w, read_current_map);
    };
    if (read_into((*fields)[0], "current_map", where, read_map, info.current_map, error)) {
        return info;
    }
    return make_error(error);
}

// The envelope: `result` must be a record (null is an error even when `failed` is true).
const KeyFilter kStatsKeys{
    {"result", "failed", "snapshot_timestamp", "stats", "player", "player_id", "kills", "teamkills", "weapons",
     "most_killed", "death_by", "death_by_weapons"},
    {"weapons", "most_killed", "death_by", "death_by_weapons"},
};
const KeyFilter kInfoKeys{{"result", "failed", "current_map", "start"}, {}};

template <class T, class ReadResult>
Result<CrconResponse<T>> read_response(std::string_view body, const KeyFilter& keys, ReadResult read_result)
{
    auto parsed = parse_json_text(body, DuplicateKeys::keep_all, &keys);
    if (!parsed) {
        return make_error(parsed.error());
    }
    static constexpr std::array<FieldSpec, 2> kFields{{
        {"result", Need::required},
        {"failed", Need::defaulted},
    }};
    const Where root;
    auto fields = collect_fields(*parsed, kFields, "CrconResponse", root);
    if (!fields) {
        return make_error(fields.error());
    }
    CrconResponse<T> response;
    std::string error;
    if (read_into((*fields)[0], "result", root, read_result, response.result, error) &&
        read_into((*fields)[1], "failed", root, read_boolean, response.failed, error)) {
        return response;
    }
    return make_error(error);
}

Result<CrconConfig> read_config_value(const Json& value)
{
    static constexpr std::array<FieldSpec, 3> kFields{{
        {"url", Need::required},
        {"my_player_id", Need::required},
        {"my_player_name", Need::required},
    }};
    const Where root;
    auto fields = collect_fields(value, kFields, "CrconConfig", root);
    if (!fields) {
        return make_error(fields.error());
    }
    CrconConfig config;
    std::string error;
    if (read_into((*fields)[0], "url", root, read_string, config.url, error) &&
        read_into((*fields)[1], "my_player_id", root, read_string, config.my_player_id, error) &&
        read_into((*fields)[2], "my_player_name", root, read_string, config.my_player_name, error)) {
        return config;
    }
    return make_error(error);
}

}  // namespace

Result<CrconConfig> read_crcon_config(const Json& value)
{
    return read_config_value(value);
}

Result<CrconReq> read_crcon_req(std::string_view text)
{
    auto parsed = parse_json_text(text, DuplicateKeys::keep_all);
    if (!parsed) {
        return make_error(parsed.error());
    }
    static constexpr std::array<FieldSpec, 3> kFields{{
        {"id", Need::required},
        {"url", Need::required},
        {"endpoint", Need::required},
    }};
    const Where root;
    auto fields = collect_fields(*parsed, kFields, "CrconReq", root);
    if (!fields) {
        return make_error(fields.error());
    }
    CrconReq req;
    std::string error;
    if (read_into((*fields)[0], "id", root, read_string, req.id, error) &&
        read_into((*fields)[1], "url", root, read_string, req.url, error) &&
        read_into((*fields)[2], "endpoint", root, read_string, req.endpoint, error)) {
        return req;
    }
    return make_error(error);
}

Result<CrconResponse<LiveStatsResult>> read_live_stats_response(std::string_view body)
{
    return read_response<LiveStatsResult>(body, kStatsKeys, read_live_stats_result);
}

Result<CrconResponse<PublicInfoResult>> read_public_info_response(std::string_view body)
{
    return read_response<PublicInfoResult>(body, kInfoKeys, read_public_info_result);
}

}  // namespace varnel
