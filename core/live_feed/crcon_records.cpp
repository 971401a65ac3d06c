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
    // A null parent marks the root. path_of stops there, so the root itself never shows up in an
    // error text.
    const Where* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;

    // The child keeps a pointer to this object, so the parent has to outlive it. Passing the
    // result straight into a reader call is fine, because the temporary lives until that call
    // returns.
    Where field(std::string_view name) const { return Where{this, name, 0, false}; }
    Where element(std::size_t i) const { return Where{this, {}, i, true}; }
};

// Follows the parent links from the innermost value outwards, then writes the chain in reverse so
// the text reads from the outside in. The kill count of the fourth player comes out as
// "result.stats[3].kills".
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
            // The dot goes only between parts: the first key has none before it, and an index
            // attaches directly to the name it belongs to.
            if (!path.empty()) {
                path += '.';
            }
            path += (*it)->key;
        }
    }
    return path;
}

// Errors about the outermost value have an empty path and so carry no " at ..." suffix.
Error fail_at(const Where& where, std::string what)
{
    const std::string path = path_of(where);
    if (!path.empty()) {
        what += " at " + path;
    }
    return make_error(std::move(what));
}

// Scalars are shown with their value, while arrays and objects are named by kind only, which keeps
// a large payload out of the error text.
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

// Gives texts such as: invalid type: string "5", expected an integer at result.stats[0].kills.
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
    // is_number_integer holds for signed and unsigned storage alike, but not for floats, so 3.0 is
    // rejected even though its value is whole.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // The range has to be checked before the cast: a count above the signed maximum would
            // otherwise turn into a negative number.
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
    // Integers are accepted too and converted, so a timestamp may be written with or without a
    // fraction.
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
    // The ordered JSON type stores an object as a sequence of pairs, so when the parser keeps
    // repeated keys, this loop meets them in insertion order.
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
        // insert_or_assign rather than insert is what makes the later value win: {"A": 2, "A": 5}
        // gives 5. A bad earlier value still fails the whole map, because each one is read before
        // it is stored.
        map.insert_or_assign(name, *n);
    }
    return map;
}

// A map that only an object-form record may carry, outside the record's own fields.
std::optional<CountMap> optional_count_map(const Json& record, std::string_view key)
{
    // A record in array form has no keys to look up, so it can never carry one of these maps.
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
    // An empty Where is enough here, because the error text is dropped and an unreadable map
    // simply counts as absent.
    auto map = read_count_map(*found, Where{});
    if (!map) {
        return std::nullopt;
    }
    return std::move(*map);
}

// Only `required`, and `required_in_array_form` when the record is an array, make read_record
// reject a missing field. `unknown` is just the initial value of a Field and is not checked, so a
// table entry should state its need explicitly.
enum class Need { unknown, required, defaulted, required_in_array_form };

// One field of a record: its key (and position in array form), whether it may be absent (then
// the record's member keeps the default it is declared with) and how its value is read into
// the record.
template <class Record>
struct Field {
    std::string_view name;
    Need need = Need::unknown;
    Result<void> (*read)(const Json& value, const Where& where, Record& out) = nullptr;
};

// Recovers the record type from a pointer-to-member type, so that a table entry names only the
// member and cannot disagree with its record.
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
};

// The field `name` of Member's record, read with Read (a reader of the member's type).
template <auto Member, auto Read>
constexpr auto field(std::string_view name, Need need)
{
    using Record = typename MemberOf<decltype(Member)>::Record;
    // Member and Read are template arguments, so the lambda captures nothing and converts to the
    // plain function pointer in Field. That is what allows the field tables to be constexpr. The
    // member is assigned only after its reader succeeded.
    return Field<Record>{name, need, [](const Json& value, const Where& where, Record& out) -> Result<void> {
                             auto got = Read(value, where);
                             if (!got) {
                                 return make_error(got.error());
                             }
                             out.*Member = std::move(*got);
                             return {};
                         }};
}

// A record whose fields are given by `fields`, in object form (by key; a key given twice is an
// error, unknown keys are ignored) or array form (by position). Fields are read in table order;
// the first error ends the reading.
template <class Record, std::size_t N>
Result<Record> read_record(const Json& value, const std::array<Field<Record>, N>& fields, std::string_view record,
                           const Where& where)
{
    // One slot per table entry, pointing into `value` rather than copying. Both input forms fill
    // the same slots, so the checks and the reading below need not know which form was used, apart
    // from array_form.
    std::array<const Json*, N> found{};
    bool array_form = false;
    if (const auto* object = value.get_ptr<const Json::object_t*>()) {
        for (const auto& [key, field_value] : *object) {
            for (std::size_t i = 0; i < N; ++i) {
                if (key == fields[i].name) {
                    // This can only fire if the parser kept both copies of the key, which is why
                    // the text readers below ask for DuplicateKeys::keep_all.
                    if (found[i] != nullptr) {
                        return fail_at(where, "duplicate field `" + key + "`");
                    }
                    found[i] = &field_value;
                    break;
                }
            }
        }
    } else if (const auto* array = value.get_ptr<const Json::array_t*>()) {
        // Extra elements have no field to go to and are an error. A shorter array is accepted here
        // and leaves its trailing slots empty for the check below.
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
    // Presence is checked for the whole table before anything is read, so a missing field is
    // reported ahead of a wrong type in an earlier field.
    for (std::size_t i = 0; i < N; ++i) {
        const bool required =
            fields[i].need == Need::required || (array_form && fields[i].need == Need::required_in_array_form);
        if (found[i] == nullptr && required) {
            return fail_at(where, "missing field `" + std::string(fields[i].name) + "`");
        }
    }
    // Starts from the member defaults, and absent optional fields keep them. For player
    // statistics, the array ["Ann", "7"] fills player and player_id and leaves both counts at 0
    // and the maps empty. On an error this partly filled record is discarded.
    Record out;
    for (std::size_t i = 0; i < N; ++i) {
        if (found[i] == nullptr) {
            continue;
        }
        if (auto got = fields[i].read(*found[i], where.field(fields[i].name), out); !got) {
            return make_error(got.error());
        }
    }
    return out;
}

// null and an absent key both mean absent.
template <class T, auto Read>
Result<std::optional<T>> read_nullable(const Json& value, const Where& where)
{
    // Checked before Read is called, since the inner readers treat null as a wrong type.
    if (value.is_null()) {
        return std::optional<T>{};
    }
    auto inner = Read(value, where);
    if (!inner) {
        return make_error(inner.error());
    }
    return std::optional<T>{std::move(*inner)};
}

Result<RawPlayerStats> read_player_stats(const Json& value, const Where& where)
{
    // The order of the entries is also the position of each field in array form, so inserting or
    // reordering entries changes how array records are read.
    static constexpr std::array kFields{
        field<&RawPlayerStats::player, read_string>("player", Need::required),
        field<&RawPlayerStats::player_id, read_string>("player_id", Need::required),
        field<&RawPlayerStats::kills, read_integer>("kills", Need::defaulted),
        field<&RawPlayerStats::teamkills, read_integer>("teamkills", Need::defaulted),
        field<&RawPlayerStats::weapons, read_count_map>("weapons", Need::defaulted),
        field<&RawPlayerStats::most_killed, read_count_map>("most_killed", Need::defaulted),
    };
    auto stats = read_record(value, kFields, "RawPlayerStats", where);
    // These two maps stay out of the table so that a bad one cannot fail the record, and so that
    // the array form still ends after most_killed.
    if (stats) {
        stats->death_by = optional_count_map(value, "death_by");
        stats->death_by_weapons = optional_count_map(value, "death_by_weapons");
    }
    return stats;
}

// One unreadable player fails the whole list, and the element index in the path tells which one it
// was. An empty array is valid.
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
    static constexpr std::array kFields{
        field<&LiveStatsResult::snapshot_timestamp, read_number>("snapshot_timestamp", Need::required),
        field<&LiveStatsResult::stats, read_stats_array>("stats", Need::required),
    };
    return read_record(value, kFields, "LiveStatsResult", where);
}

Result<CurrentMap> read_current_map(const Json& value, const Where& where)
{
    // An object without `start`, an empty array and an explicit null all leave `start` empty,
    // whereas a string there is an error.
    static constexpr std::array kFields{
        field<&CurrentMap::start, read_nullable<double, read_number>>("start", Need::defaulted),
    };
    return read_record(value, kFields, "CurrentMap", where);
}

Result<PublicInfoResult> read_public_info_result(const Json& value, const Where& where)
{
    // An object may leave out current_map, but an empty array is rejected as missing the field. A
    // null is accepted in either form.
    static constexpr std::array kFields{
        field<&PublicInfoResult::current_map, read_nullable<CurrentMap, read_current_map>>(
            "current_map", Need::required_in_array_form),
    };
    return read_record(value, kFields, "PublicInfoResult", where);
}

// The envelope: `result` must be a record (null is an error even when `failed` is true).
const KeyFilter kStatsKeys{
    {"result", "failed", "snapshot_timestamp", "stats", "player", "player_id", "kills", "teamkills", "weapons",
     "most_killed", "death_by", "death_by_weapons"},
    {"weapons", "most_killed", "death_by", "death_by_weapons"},
};
// The first list holds the field names of the envelope, PublicInfoResult and CurrentMap tables, so
// a field added to one of those belongs here as well. The second, which for the statistics reply
// names the count maps, is empty because none of these records has one.
const KeyFilter kInfoKeys{{"result", "failed", "current_map", "start"}, {}};

// Parses the body, then reads the envelope, whose `result` entry calls ReadResult for the nested
// record. The `failed` flag is passed on and not acted upon, so a reply with failed = true and a
// readable result still counts as a success here, and the caller has to look at the flag.
template <class T, auto ReadResult>
Result<CrconResponse<T>> read_response(std::string_view body, const KeyFilter& keys)
{
    auto parsed = parse_json_text(body, DuplicateKeys::keep_all, &keys);
    if (!parsed) {
        return make_error(parsed.error());
    }
    static constexpr std::array kFields{
        field<&CrconResponse<T>::result, ReadResult>("result", Need::required),
        field<&CrconResponse<T>::failed, read_boolean>("failed", Need::defaulted),
    };
    // The readers copy strings and numbers out of the parsed tree, so the returned record does not
    // depend on it.
    return read_record(*parsed, kFields, "CrconResponse", Where{});
}

// Only the presence and type of the three strings are checked. Empty strings pass, and the URL is
// not examined.
Result<CrconConfig> read_config_value(const Json& value)
{
    static constexpr std::array kFields{
        field<&CrconConfig::url, read_string>("url", Need::required),
        field<&CrconConfig::my_player_id, read_string>("my_player_id", Need::required),
        field<&CrconConfig::my_player_name, read_string>("my_player_name", Need::required),
    };
    return read_record(value, kFields, "CrconConfig", Where{});
}

}  // namespace

// The value arrives already parsed, so a key given twice is rejected only if both copies are still
// in it.
Result<CrconConfig> read_crcon_config(const Json& value)
{
    return read_config_value(value);
}

Result<CrconReq> read_crcon_req(std::string_view text)
{
    // Unlike the two reply readers, this one passes no key filter.
    auto parsed = parse_json_text(text, DuplicateKeys::keep_all);
    if (!parsed) {
        return make_error(parsed.error());
    }
    static constexpr std::array kFields{
        field<&CrconReq::id, read_string>("id", Need::required),
        field<&CrconReq::url, read_string>("url", Need::required),
        field<&CrconReq::endpoint, read_string>("endpoint", Need::required),
    };
    return read_record(*parsed, kFields, "CrconReq", Where{});
}

Result<CrconResponse<LiveStatsResult>> read_live_stats_response(std::string_view body)
{
    return read_response<LiveStatsResult, read_live_stats_result>(body, kStatsKeys);
}

Result<CrconResponse<PublicInfoResult>> read_public_info_response(std::string_view body)
{
    return read_response<PublicInfoResult, read_public_info_result>(body, kInfoKeys);
}

}  // namespace varnel
