// SPDX-License-Identifier: MIT
// The one argument schema: what each kind accepts, and the exact texts pages get for what it
// refuses, in the wording of operations and of commands.
#include "bridge/arg_spec.hpp"

#include <gtest/gtest.h>

#include "bridge/command_table.hpp"

namespace varnel {
namespace {

// Feeds JSON arguments to the argument checkers and compares each verdict with a fixed text. Two
// tables of rows drive check_fields and check_args: a row with a null error must be accepted, and
// a row with a text must be refused with exactly that text. The last test registers handlers in a
// CommandTable and runs operations through run_op, so checking and dispatch are seen together.
// Each test builds its own specs or table, so no state passes from one to the next.
struct FieldCase {
    const char* name;
    ArgSpec spec;
    Json args;
    const char* error;  // null: accepted
};

class ArgFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ArgFields, AcceptOrRefuseWithTheExactText)
{
    // The spec goes in as a list of one, so a refusal can come from no declaration but the row's
    // own.
    const auto checked = check_fields({GetParam().spec}, GetParam().args);
    if (GetParam().error == nullptr) {
        EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
        // ASSERT leaves the test body here on an accepted result, so error() below is read only
        // from a refusal.
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), GetParam().error);
    }
}

// The rows pin the edges of each kind. Null counts as absent for a boolean: refused as missing
// when required, accepted when optional. Integer bounds are inclusive: for 1 to 8, 8 passes while
// 0 and 9 get the range text, and 1.5 gets the text without a range. 18446744073709551615 is 2^64
// - 1, beyond a signed 64-bit integer, and must still be refused as out of range. 4294967296 is
// 2^32, one more than 32 bits can hold, so it is no handle. Row names become test name suffixes
// and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgFields,
    ::testing::Values(
        FieldCase{"bool_ok", arg::boolean("ignore"), {{"ignore", false}}, nullptr},
        FieldCase{"bool_missing", arg::boolean("ignore"), Json::object(), "missing boolean argument `ignore`"},
        FieldCase{"bool_null", arg::boolean("ignore"), {{"ignore", nullptr}}, "missing boolean argument `ignore`"},
        FieldCase{"bool_wrong", arg::boolean("ignore"), {{"ignore", 1}}, "invalid argument `ignore`: expected a boolean"},
        FieldCase{"bool_optional_absent", arg::optional(arg::boolean("v")), Json::object(), nullptr},
        FieldCase{"bool_optional_null", arg::optional(arg::boolean("v")), {{"v", nullptr}}, nullptr},
        FieldCase{"bool_optional_wrong", arg::optional(arg::boolean("v")), {{"v", "yes"}},
                  "invalid argument `v`: expected a boolean"},
        FieldCase{"string_missing", arg::string("text"), Json::object(), "missing string argument `text`"},
        FieldCase{"string_wrong", arg::string("text"), {{"text", 5}}, "invalid argument `text`: expected a string"},
        FieldCase{"string_at_limit", arg::string("id", 3), {{"id", "abc"}}, nullptr},
        FieldCase{"string_too_long", arg::string("id", 3), {{"id", "abcd"}},
                  "invalid argument `id`: expected at most 3 bytes"},
        FieldCase{"integer_ok", arg::integer("w", 1, 8), {{"w", 8}}, nullptr},
        FieldCase{"integer_missing", arg::integer("w", 1, 8), Json::object(), "invalid argument `w`: expected an integer"},
        FieldCase{"integer_float", arg::integer("w", 1, 8), {{"w", 1.5}}, "invalid argument `w`: expected an integer"},
        FieldCase{"integer_low", arg::integer("w", 1, 8), {{"w", 0}},
                  "invalid argument `w`: expected an integer from 1 to 8"},
        FieldCase{"integer_high", arg::integer("w", 1, 8), {{"w", 9}},
                  "invalid argument `w`: expected an integer from 1 to 8"},
        FieldCase{"integer_unsigned_overflow", arg::integer("w", 1, 8), {{"w", 18446744073709551615ULL}},
                  "invalid argument `w`: expected an integer from 1 to 8"},
        FieldCase{"handle_number", arg::handle("rid"), {{"rid", 7}}, nullptr},
        FieldCase{"handle_object", arg::handle("rid"), {{"rid", {{"rid", 7}, {"id", "x"}}}}, nullptr},
        FieldCase{"handle_missing", arg::handle("rid"), Json::object(), "missing argument `rid`: a resource handle"},
        FieldCase{"handle_negative", arg::handle("rid"), {{"rid", -1}}, "invalid argument `rid`: expected a resource handle"},
        FieldCase{"handle_too_big", arg::handle("rid"), {{"rid", 4294967296LL}},
                  "invalid argument `rid`: expected a resource handle"},
        FieldCase{"handle_text", arg::handle("rid"), {{"rid", "1"}}, "invalid argument `rid`: expected a resource handle"},
        FieldCase{"strings_ok", arg::strings("paths"), {{"paths", {"a", "b"}}}, nullptr},
        FieldCase{"strings_missing", arg::strings("paths"), Json::object(), "missing argument `paths`: an array of strings"},
        FieldCase{"strings_mixed", arg::strings("paths"), {{"paths", {"a", 1}}},
                  "invalid argument `paths`: expected an array of strings"},
        FieldCase{"base64_missing", arg::base64("rgba"), Json::object(), "invalid argument `rgba`: expected base64 text"},
        FieldCase{"point_ok", arg::point("at"), {{"at", {{"x", 1}, {"y", 2.5}}}}, nullptr},
        FieldCase{"point_half", arg::point("at"), {{"at", {{"x", 1}}}},
                  "invalid argument `at`: expected {x, y} in logical pixels"},
        FieldCase{"items_object", arg::items("items"), {{"items", Json::object()}},
                  "invalid argument `items`: expected an array of items"},
        FieldCase{"choice_ok", arg::choice("kind", {"a", "b", "c"}), {{"kind", "b"}}, nullptr},
        FieldCase{"choice_other", arg::choice("kind", {"a", "b", "c"}), {{"kind", "d"}},
                  "invalid argument `kind`: expected \"a\", \"b\" or \"c\""}),
    [](const auto& row) { return std::string(row.param.name); });

// A plain test beside the parameterised ones: the rows above run under the prefix Cases/, so the
// shared suite name does not clash.
TEST(ArgFields, TheFirstFailingDeclarationGivesTheError)
{
    const std::vector<ArgSpec> specs = {arg::handle("rid"), arg::string("text"), arg::boolean("on")};
    // All three fields are bad here, `rid` by absence and the others by type. The order of the
    // specs decides which one is reported, not the order of the arguments.
    EXPECT_EQ(check_fields(specs, {{"text", 1}, {"on", 2}}).error(), "missing argument `rid`: a resource handle");
    EXPECT_EQ(check_fields(specs, {{"rid", 1}, {"text", 1}}).error(), "invalid argument `text`: expected a string");
    // A key that no spec declares, here `extra`, does not cause a refusal.
    EXPECT_TRUE(check_fields(specs, {{"rid", 1}, {"text", "t"}, {"on", true}, {"extra", 0}}).ok());
}

// One call of the command that the test registers. As the declaration is the same for all rows, a
// row carries only arguments and the expected text, null again meaning accepted.
struct CommandCase {
    const char* name;
    Json args;
    const char* error;
};

class CommandArgs : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandArgs, KeepTheCommandWording)
{
    CommandTable table;
    // `config` takes any type, so null is a valid value for it, while `on` must be a real boolean.
    // The handler's result plays no part in the test.
    table.add_main("set_it", {{"on", ArgType::boolean}, {"config", ArgType::any}}, [](const Json&) -> CommandResult {
        return Json(nullptr);
    });
    // find is dereferenced directly, which relies on the name being the one registered just above.
    const auto checked = check_args(*table.find("set_it"), GetParam().args);
    if (GetParam().error == nullptr) {
        EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), GetParam().error);
    }
}

// Commands treat null differently from operations: a null `on` is a value of the wrong type ("got
// null"), where check_fields calls it missing. Only an absent key gives "missing required key".
// Arguments that are not an object are refused as a whole, so that text names no key.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandArgs,
    ::testing::Values(
        CommandCase{"ok_with_null_any", {{"on", true}, {"config", nullptr}}, nullptr},
        CommandCase{"missing", {{"config", 1}}, "invalid args `on` for command set_it: missing required key `on`"},
        CommandCase{"wrong_type", {{"on", "yes"}, {"config", 1}},
                    "invalid args `on` for command set_it: expected a boolean, got string"},
        CommandCase{"null_is_a_type", {{"on", nullptr}, {"config", 1}},
                    "invalid args `on` for command set_it: expected a boolean, got null"},
        CommandCase{"not_an_object", Json::array(), "invalid args for command set_it: arguments must be an object"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OperationTable, CommandsAndOperationsAreApartAndNamesAreUnique)
{
    CommandTable table;
    int ran = 0;
    // The handler echoes the caller and the argument, so the result shows that both reached it,
    // and `ran` counts the calls that got past the check.
    table.add_op("x.do", {arg::boolean("on")}, [&](std::string_view caller, const Json& args) -> CommandResult {
        ++ran;
        return Json{{"caller", caller}, {"on", args.at("on")}};
    });
    // The same name is accepted as a command, because uniqueness holds within a kind. A second
    // operation called x.do throws, and the first one stays registered, as the run below shows.
    table.add_main("x.do", {}, [](const Json&) -> CommandResult { return Json("command"); });
    EXPECT_THROW(table.add_op("x.do", {}, [](std::string_view, const Json&) -> CommandResult { return Json(); }),
                 std::logic_error);

    // The parentheses around the expected Json are needed: braces do not shield commas from the
    // macro's argument splitting.
    EXPECT_EQ(run_op(table, "feed", "x.do", {{"on", true}}).value(), (Json{{"caller", "feed"}, {"on", true}}));
    // Arguments that are not an object count as none; the operation does not run on a refusal.
    EXPECT_EQ(run_op(table, "feed", "x.do", Json::array()).error(), "missing boolean argument `on`");
    // An unregistered name is refused by name before any argument matters.
    EXPECT_EQ(run_op(table, "feed", "x.undo", Json::object()).error(), "operation x.undo not allowed");
    // Of the three run_op calls only the first was accepted, so the count is 1.
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(table.names(CallKind::op), std::vector<std::string>{"x.do"});
    // Without a kind the name is listed once, although it was added both as a command and as an
    // operation.
    EXPECT_EQ(table.names(), std::vector<std::string>{"x.do"});
}

}  // namespace
}  // namespace varnel
