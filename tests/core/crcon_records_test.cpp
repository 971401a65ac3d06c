// SPDX-License-Identifier: MIT
#include "live_feed/crcon_records.hpp"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace varnel {
namespace {

// Every reader reduced to "read this text; ok or error text".
using Reader = std::function<Result<void>(const std::string&)>;

// Drops the value and keeps only success or the error text, so that readers returning different
// record types fit the one Reader signature and can share a table.
template <class T>
Result<void> as_void(const Result<T>& r)
{
    if (r) {
        return {};
    }
    return make_error(r.error());
}

// kCases copies these readers while it is being initialised. Objects at namespace scope in one
// file are initialised in the order of their definitions, so the readers have to stay above the
// table.
const Reader kStats = [](const std::string& t) { return as_void(read_live_stats_response(t)); };
const Reader kInfo = [](const std::string& t) { return as_void(read_public_info_response(t)); };
const Reader kReq = [](const std::string& t) { return as_void(read_crcon_req(t)); };
// This reader takes parsed JSON, not text, so the text is parsed here first. Rows that use it have
// to hold valid JSON; a syntax error would not come back as a Result from the reader.
const Reader kConfig = [](const std::string& t) { return as_void(read_crcon_config(Json::parse(t))); };

// `player` is raw JSON placed inside the array: an empty string gives no players, and a row may
// pass two records joined by a comma. The envelope has no `failed` member, so the rows that read
// well also show that it may be left out.
std::string stats_with(const std::string& player)
{
    return R"({"result":{"snapshot_timestamp":1,"stats":[)" + player + "]}}";
}

struct ReaderCase {
    const char* name;
    Reader reader;
    std::string text;
    const char* error;  // nullptr: the record reads
};

class CrconRecordsTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(CrconRecordsTable, ReadsOrFailsWithTextNamingWhatAndWhere)
{
    const auto& c = GetParam();
    const auto result = c.reader(c.text);
    if (c.error == nullptr) {
        EXPECT_TRUE(result.ok()) << result.error();
    } else {
        ASSERT_FALSE(result.ok());
        // The expected text only has to occur somewhere in the message, so a row can fix the kind
        // of error, the place, or both.
        EXPECT_NE(result.error().find(c.error), std::string::npos) << "got: " << result.error();
    }
}

// Places are written from the root down with array positions from 0, so result.stats[0].kills is
// the first player's count. A bad value is reported at its own place, a missing or repeated field
// at the record that should hold it. Integers end at 9223372036854775807, and one more is refused;
// 3.0 and 1e2 are refused because of how they are written. A known field given twice is an error,
// but a repeated unknown key or a repeated name inside a map is not.
const ReaderCase kCases[] = {
    // Integers: exactly JSON integers within signed 64 bits.
    {"kills_fraction_written_3_0", kStats, stats_with(R"({"player":"a","player_id":"1","kills":3.0})"),
     "invalid type: floating point `3.0`, expected an integer at result.stats[0].kills"},
    {"kills_exponent", kStats, stats_with(R"({"player":"a","player_id":"1","kills":1e2})"),
     "expected an integer at result.stats[0].kills"},
    {"kills_string", kStats, stats_with(R"({"player":"a","player_id":"1","kills":"3"})"),
     "invalid type: string \"3\", expected an integer at result.stats[0].kills"},
    {"kills_null", kStats, stats_with(R"({"player":"a","player_id":"1","kills":null})"),
     "invalid type: null, expected an integer"},
    {"kills_above_i64", kStats, stats_with(R"({"player":"a","player_id":"1","kills":9223372036854775808})"),
     "does not fit a signed 64-bit integer at result.stats[0].kills"},
    {"kills_i64_max", kStats, stats_with(R"({"player":"a","player_id":"1","kills":9223372036854775807})"), nullptr},
    {"kills_negative", kStats, stats_with(R"({"player":"a","player_id":"1","kills":-2})"), nullptr},
    {"teamkills_bool", kStats, stats_with(R"({"player":"a","player_id":"1","teamkills":true})"),
     "at result.stats[0].teamkills"},
    {"weapon_count_fraction", kStats, stats_with(R"({"player":"a","player_id":"1","weapons":{"M1 GARAND":1.5}})"),
     "at result.stats[0].weapons.M1 GARAND"},
    {"most_killed_not_object", kStats, stats_with(R"({"player":"a","player_id":"1","most_killed":[]})"),
     "expected a map of names to integers at result.stats[0].most_killed"},
    // Required fields, repeats, ignored keys.
    {"player_id_missing", kStats, stats_with(R"({"player":"a"},{"player":"b"})"),
     "missing field `player_id` at result.stats[0]"},
    {"player_null", kStats, stats_with(R"({"player":null,"player_id":"1"})"), "expected a string at result.stats[0].player"},
    {"duplicate_field_in_record", kStats, stats_with(R"({"player":"a","player_id":"1","kills":1,"kills":2})"),
     "duplicate field `kills` at result.stats[0]"},
    {"duplicate_unknown_key_ignored", kStats, stats_with(R"({"player":"a","player_id":"1","x":1,"x":2})"), nullptr},
    {"duplicate_key_inside_map", kStats, stats_with(R"({"player":"a","player_id":"1","weapons":{"K":1,"K":2}})"),
     nullptr},
    {"unknown_keys_everywhere", kStats,
     R"({"result":{"snapshot_timestamp":1,"stats":[],"refresh_interval_sec":5},"command":"get_live_game_stats",
         "arguments":{},"failed":false,"error":null,"version":"v11.5.1","forward_results":null})",
     nullptr},
    {"stats_empty", kStats, stats_with(""), nullptr},
    {"stats_not_array", kStats, R"({"result":{"snapshot_timestamp":1,"stats":{}}})",
     "expected an array of player statistics at result.stats"},
    {"snapshot_timestamp_missing", kStats, R"({"result":{"stats":[]}})", "missing field `snapshot_timestamp` at result"},
    {"snapshot_timestamp_string", kStats, R"({"result":{"snapshot_timestamp":"1","stats":[]}})",
     "expected a number at result.snapshot_timestamp"},
    // The envelope.
    {"result_null_even_if_failed", kStats, R"({"result":null,"failed":true})",
     "invalid type: null, expected LiveStatsResult as an object or array at result"},
    {"result_missing", kStats, R"({"failed":false})", "missing field `result`"},
    {"failed_null", kStats, R"({"result":{"snapshot_timestamp":1,"stats":[]},"failed":null})",
     "expected a boolean at failed"},
    {"envelope_is_array_of_string", kStats, R"("ok")", "expected CrconResponse as an object or array"},
    // Array form.
    {"array_form_everywhere", kStats, R"([[12.5,[["a","1",3,0,{"K":3},{"b":3}]]],false])", nullptr},
    {"array_form_defaults_trailing", kStats, R"([[12.5,[["a","1"]]]])", nullptr},
    {"array_form_missing_required", kStats, R"([[12.5]])", "missing field `stats` at result"},
    {"array_form_too_long", kStats, R"([[12.5,[],7]])", "invalid length 3, expected LiveStatsResult with at most 2"},
    // Exactly one JSON value.
    {"trailing_characters", kStats, R"({"result":{"snapshot_timestamp":1,"stats":[]}} x)", "syntax error"},
    {"two_values", kStats, R"({"result":{"snapshot_timestamp":1,"stats":[]}} {})", "syntax error"},
    {"trailing_white_space", kStats, "{\"result\":{\"snapshot_timestamp\":1,\"stats\":[]}} \r\n\t ", nullptr},
    {"empty_body", kStats, "", "unexpected end of input"},
    {"html_body", kStats, "<html><body>502 Bad Gateway</body></html>", "parse error at line 1, column 1"},
    {"deeply_nested_ignored_key", kStats,
     R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"result":{"snapshot_timestamp":1,"stats":[]}})",
     "nesting deeper than 128 levels"},
    // Public info: absent in every spelling, otherwise strict.
    {"current_map_null", kInfo, R"({"result":{"current_map":null}})", nullptr},
    {"current_map_missing", kInfo, R"({"result":{}})", nullptr},
    {"start_null", kInfo, R"({"result":{"current_map":{"start":null}}})", nullptr},
    {"start_missing", kInfo, R"({"result":{"current_map":{"map":{"id":"stmariedumont_warfare"}}}})", nullptr},
    {"start_string", kInfo, R"({"result":{"current_map":{"start":"1"}}})", "expected a number at result.current_map.start"},
    {"current_map_array_form_required", kInfo, R"({"result":[]})", "missing field `current_map` at result"},
    {"current_map_array_form_null", kInfo, R"({"result":[null]})", nullptr},
    {"current_map_array_form_start_defaults", kInfo, R"({"result":[[]]})", nullptr},
    {"info_result_null", kInfo, R"({"result":null})", "expected PublicInfoResult"},
    // Page records.
    {"req_numeric_id", kReq, R"({"id":7,"url":"http://x","endpoint":"get_public_info"})", "expected a string at id"},
    {"req_without_endpoint", kReq, R"({"id":"7","url":"http://x"})", "missing field `endpoint`"},
    {"req_duplicate_id", kReq, R"({"id":"7","id":"8","url":"http://x","endpoint":"e"})", "duplicate field `id`"},
    {"req_string_payload", kReq, R"("{\"id\":\"7\"}")", "expected CrconReq as an object or array"},
    {"req_array_form", kReq, R"(["7","http://x","get_public_info"])", nullptr},
    {"config_without_name", kConfig, R"({"url":"http://x","my_player_id":""})", "missing field `my_player_name`"},
    {"config_empty_strings", kConfig, R"({"url":"","my_player_id":"","my_player_name":""})", nullptr},
    {"config_url_number", kConfig, R"({"url":1,"my_player_id":"","my_player_name":""})", "expected a string at url"},
    {"config_array_form", kConfig, R"(["http://x","7656","Me"])", nullptr},
};

// The array-form rows fill fields by position. In [[12.5,[["a","1"]]]] the outer array is the
// envelope, 12.5 the timestamp and ["a","1"] a player whose remaining fields take their defaults.
// [[12.5]] fails because stats has no default, and [12.5,[],7] fails because the result has only
// two fields. For public info, {"result":{}} reads but {"result":[]} does not: current_map may be
// absent by name, yet its position must be filled, if only with null.
INSTANTIATE_TEST_SUITE_P(Readers, CrconRecordsTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& row) { return std::string(row.param.name); });

TEST(CrconRecords, PlayerDefaultsAndValuesAreKept)
{
    // Able gives just the two required fields and so shows the defaults. Baker brings a negative
    // count, a weapon named twice and the unknown key `deaths`, none of which may make the reading
    // fail.
    const auto read = read_live_stats_response(R"({"result":{"snapshot_timestamp":1700000000,"stats":[
        {"player":"Able","player_id":"76561198000000001"},
        {"player":"Baker","player_id":"2","kills":-2,"teamkills":1,
         "weapons":{"MP40":1,"MP40":4},"most_killed":{"Able":2},"deaths":9}]},"failed":true})");
    ASSERT_TRUE(read.ok()) << read.error();
    // A response marked as failed still reads. The flag is handed on, and the caller decides what
    // to do with the data.
    EXPECT_TRUE(read->failed);
    EXPECT_EQ(read->result.snapshot_timestamp, 1700000000.0);
    // Has to be an assertion, because both players are indexed below.
    ASSERT_EQ(read->result.stats.size(), 2U);
    const auto& able = read->result.stats[0];
    EXPECT_EQ(able.player, "Able");
    EXPECT_EQ(able.player_id, "76561198000000001");
    EXPECT_EQ(able.kills, 0);
    EXPECT_EQ(able.teamkills, 0);
    EXPECT_TRUE(able.weapons.empty());
    EXPECT_TRUE(able.most_killed.empty());
    const auto& baker = read->result.stats[1];
    EXPECT_EQ(baker.kills, -2);
    EXPECT_EQ(baker.teamkills, 1);
    EXPECT_EQ(baker.weapons, (CountMap{{"MP40", 4}}));  // the later count wins
    EXPECT_EQ(baker.most_killed, (CountMap{{"Able", 2}}));
}

// A record may come as an object or as an array of its field values; both must read the same,
// maps included, wherever the array form appears.
struct FormCase {
    const char* name;
    // Both fields hold complete response texts, not single players, so a row can also change the
    // form of the envelope or of the result.
    std::string object_form;
    std::string array_form;
};

// Prints the row's name when a test fails, in place of a byte dump of the struct.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class CrconArrayForm : public ::testing::TestWithParam<FormCase> {};

// Both texts must read by themselves before they are compared; otherwise two equal failures could
// pass for equal records. The expected values are not written down anywhere: the object form
// serves as the reference for the array form.
TEST_P(CrconArrayForm, ReadsLikeTheObjectForm)
{
    const auto from_object = read_live_stats_response(GetParam().object_form);
    const auto from_array = read_live_stats_response(GetParam().array_form);
    ASSERT_TRUE(from_object.ok()) << from_object.error();
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    const auto& a = from_object->result.stats;
    const auto& b = from_array->result.stats;
    // The loop runs over the first list but indexes both, so unequal lengths have to end the test
    // here.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].player, b[i].player);
        EXPECT_EQ(a[i].player_id, b[i].player_id);
        EXPECT_EQ(a[i].kills, b[i].kills);
        EXPECT_EQ(a[i].teamkills, b[i].teamkills);
        EXPECT_EQ(a[i].weapons, b[i].weapons);
        EXPECT_EQ(a[i].most_killed, b[i].most_killed);
    }
    // Two empty results would be equal too. This makes sure that the row really had a player with
    // weapons, so that the maps were put to the test.
    EXPECT_FALSE(a.empty() || a[0].weapons.empty());
}

// One victim is called "player", like a field of the record, so a reader that mixed up map keys
// with field names would be caught.
const std::string kAbleObject =
    R"({"player":"Able","player_id":"1","kills":3,"teamkills":1,"weapons":{"MP40":2,"GRENADE":2},)"
    R"("most_killed":{"Baker":3,"player":1}})";
// The same values by position: player, player_id, kills, teamkills, weapons, most_killed. The two
// constants have to be changed together, or the rows compare different players.
const std::string kAbleArray = R"(["Able","1",3,1,{"MP40":2,"GRENADE":2},{"Baker":3,"player":1}])";

// A position cannot be skipped, so in trailing_fields_defaulted the array writes teamkills as 0
// just to reach the weapons, while the object leaves it out. most_killed comes last and is missing
// from both. The rows for the whole response wrap the same player in arrays from the envelope
// down, or in the result alone.
const FormCase kFormCases[] = {
    {"player_as_array", stats_with(kAbleObject), stats_with(kAbleArray)},
    {"player_array_among_objects", stats_with(kAbleObject + R"(,{"player":"Baker","player_id":"2"})"),
     stats_with(kAbleArray + R"(,["Baker","2"])")},
    {"trailing_fields_defaulted", stats_with(R"({"player":"Able","player_id":"1","kills":1,"weapons":{"BAR":1}})"),
     stats_with(R"(["Able","1",1,0,{"BAR":1}])")},
    {"every_record_as_array", R"({"result":{"snapshot_timestamp":1,"stats":[)" + kAbleObject + "]}}",
     "[[1,[" + kAbleArray + "]],false]"},
    {"result_as_array_players_as_objects", R"({"result":{"snapshot_timestamp":1,"stats":[)" + kAbleObject + "]}}",
     R"({"result":[1,[)" + kAbleObject + "]]}"},
};

// GoogleTest builds test names from these row names, so they must be unique within the table and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stats, CrconArrayForm, ::testing::ValuesIn(kFormCases),
                         [](const ::testing::TestParamInfo<FormCase>& row) { return std::string(row.param.name); });

// death_by and death_by_weapons are extra: when they cannot be read the player still reads
// exactly as without them, and the map is absent.
struct DeathMapCase {
    const char* name;
    std::string extra;  // members added to an object-form player, or a whole array-form player
    // nullopt means that the map is absent; an empty CountMap means that it was given with nothing
    // in it. The empty_maps and both_missing rows keep the two apart.
    std::optional<CountMap> death_by;
    std::optional<CountMap> death_by_weapons;
};

void PrintTo(const DeathMapCase& c, std::ostream* os) { *os << c.name; }

class CrconDeathMaps : public ::testing::TestWithParam<DeathMapCase> {};

TEST_P(CrconDeathMaps, ReadWhenWellFormedOtherwiseAbsent)
{
    const auto& c = GetParam();
    // An extra that begins with "[" is the whole player. Any other is spliced in after the weapons
    // member, which is why the object rows start with a comma; an empty extra leaves just the
    // fixed fields.
    const std::string player = c.extra.starts_with("[")
                                   ? c.extra
                                   : R"({"player":"Able","player_id":"1","kills":2,"weapons":{"MP40":2})" + c.extra + "}";
    const auto read = read_live_stats_response(stats_with(player));
    ASSERT_TRUE(read.ok()) << read.error();
    // at() throws if no player was read, where plain indexing would go past the end.
    const auto& able = read->result.stats.at(0);
    // The same name, kills and weapons are expected for all rows, so a row that supplies its own
    // array-form player has to repeat these values.
    EXPECT_EQ(able.player, "Able");
    EXPECT_EQ(able.kills, 2);
    EXPECT_EQ(able.weapons, (CountMap{{"MP40", 2}}));
    EXPECT_EQ(able.death_by, c.death_by);
    EXPECT_EQ(able.death_by_weapons, c.death_by_weapons);
}

// The two maps stand or fall separately: in the "null" row death_by is dropped while BAR 1 is
// still read. A single bad count drops its whole map, though in `weapons` the same fault fails the
// entire response. Giving the field twice drops it even when both copies agree, yet a name
// repeated inside the map is fine and its last count wins, so 1 and then 4 gives 4.
const DeathMapCase kDeathMapCases[] = {
    {"both_present", R"(,"death_by":{"Baker":2,"7656":1},"death_by_weapons":{"GRENADE":3})",
     CountMap{{"Baker", 2}, {"7656", 1}}, CountMap{{"GRENADE", 3}}},
    {"both_missing", "", std::nullopt, std::nullopt},
    {"empty_maps", R"(,"death_by":{},"death_by_weapons":{})", CountMap{}, CountMap{}},
    {"null", R"(,"death_by":null,"death_by_weapons":{"BAR":1})", std::nullopt, CountMap{{"BAR", 1}}},
    {"wrong_type", R"(,"death_by":["Baker"],"death_by_weapons":"BAR")", std::nullopt, std::nullopt},
    {"count_not_an_integer", R"(,"death_by":{"Baker":1.5},"death_by_weapons":{"BAR":"1"})", std::nullopt,
     std::nullopt},
    {"count_too_large", R"(,"death_by":{"Baker":9223372036854775808})", std::nullopt, std::nullopt},
    {"given_twice", R"(,"death_by":{"Baker":1},"death_by":{"Baker":1},"death_by_weapons":{"BAR":1})", std::nullopt,
     CountMap{{"BAR", 1}}},
    {"name_repeated_inside_the_map", R"(,"death_by":{"Baker":1,"Baker":4})", CountMap{{"Baker", 4}}, std::nullopt},
    {"array_form_has_no_place_for_them", R"(["Able","1",2,0,{"MP40":2},{}])", std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Stats, CrconDeathMaps, ::testing::ValuesIn(kDeathMapCases),
                         [](const ::testing::TestParamInfo<DeathMapCase>& row) { return std::string(row.param.name); });

TEST(CrconRecords, MapStartAbsentOrPresent)
{
    EXPECT_FALSE(read_public_info_response(R"({"result":{"current_map":null}})")->result.current_map);
    // An empty object is a map that is present without a start, unlike the null above, which is no
    // map at all. Callers have to test both levels before they use the start.
    const auto no_start = read_public_info_response(R"({"result":{"current_map":{}}})");
    ASSERT_TRUE(no_start->result.current_map);
    EXPECT_FALSE(no_start->result.current_map->start);
    const auto start = read_public_info_response(R"({"result":{"current_map":{"start":1700000123.75}},"failed":true})");
    ASSERT_TRUE(start.ok());
    // `start` is an optional, so an absent value would simply compare unequal here. 1700000123.75
    // has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(start->result.current_map->start, 1700000123.75);
    EXPECT_TRUE(start->failed);
}

TEST(CrconRecords, PageRecordsKeepTheirStringsUnchanged)
{
    // The reader must pass strings on as they came, blanks and slashes included, and accept empty
    // ones. Trimming belongs to the later step that builds an address, which the live feed and
    // proxy tests cover.
    const auto config = read_crcon_config(Json::parse(R"({"url":"  http://x//  ","my_player_id":"","my_player_name":"Me"})"));
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->url, "  http://x//  ");
    EXPECT_EQ(config->my_player_id, "");
    EXPECT_EQ(config->my_player_name, "Me");
    // The array form gives id, url and endpoint in that order, so a reader that swapped two
    // positions would be caught by the three checks below.
    const auto req = read_crcon_req(R"(["r1"," http://h/ ","get_public_info"])");
    ASSERT_TRUE(req.ok());
    EXPECT_EQ(req->id, "r1");
    EXPECT_EQ(req->url, " http://h/ ");
    EXPECT_EQ(req->endpoint, "get_public_info");
}

}  // namespace
}  // namespace varnel
