// SPDX-License-Identifier: MIT
#include "bridge/arg_spec.hpp"

#include <algorithm>

namespace varnel {

namespace {

// Checks JSON arguments against declared specs and words the errors, in two styles. Operation
// fields go through check_fields, which runs check_field on each spec in order, covering absence,
// type, length and range, and stops at the first failure. Command arguments go through
// check_command_args, which tests presence and type alone. Both share has_type for the test and
// expected for the wording, so a new argument type needs a case in each. The readers at the end
// pull out single values and yield nullopt instead of an error.
std::string quoted_choices(const std::vector<std::string>& choices)
{
    std::string out;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) {
            // The last separator is a word: choices a, b, c give "a", "b" or "c", while a single
            // choice gets no separator at all.
            out += i + 1 == choices.size() ? " or " : ", ";
        }
        out += "\"" + choices[i] + "\"";
    }
    return out;
}

// What a value of `spec` is, as the error texts name it.
std::string expected(const ArgSpec& spec)
{
    switch (spec.type) {
    case ArgType::boolean: return "a boolean";
    case ArgType::string: return "a string";
    case ArgType::object: return "an object";
    case ArgType::any: return "any JSON value";
    case ArgType::integer: return "an integer";
    case ArgType::handle: return "a resource handle";
    case ArgType::strings: return "an array of strings";
    case ArgType::base64: return "base64 text";
    case ArgType::point: return "{x, y} in logical pixels";
    case ArgType::items: return "an array of items";
    case ArgType::choice: return quoted_choices(spec.choices);
    case ArgType::unknown: break;
    }
    return "?";
}

// Boolean, string, handle and strings arguments have their own "missing" wording; the other types
// reuse the "invalid argument" text, so for them an absent value and a wrong one read the same.
Error missing(const ArgSpec& spec)
{
    switch (spec.type) {
    case ArgType::boolean: return make_error("missing boolean argument `" + spec.key + "`");
    case ArgType::string: return make_error("missing string argument `" + spec.key + "`");
    case ArgType::handle:
    case ArgType::strings: return make_error("missing argument `" + spec.key + "`: " + expected(spec));
    default: return invalid_arg(spec.key, expected(spec));
    }
}

// Tests the JSON type, not the limits: string length and integer range are left to check_field.
// Base64 text is accepted as any string without decoding it, and items as any array without
// looking at its elements.
bool has_type(const Json& value, const ArgSpec& spec)
{
    switch (spec.type) {
    case ArgType::boolean: return value.is_boolean();
    case ArgType::string:
    case ArgType::base64: return value.is_string();
    case ArgType::object: return value.is_object();
    case ArgType::any: return true;
    case ArgType::integer: return value.is_number_integer();
    case ArgType::handle: return handle_value(value).has_value();
    case ArgType::strings:
        return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& s) { return s.is_string(); });
    case ArgType::point: {
        if (!value.is_object()) {
            return false;
        }
        // Both coordinates must be present and numeric, fractions included; extra keys in the
        // object are ignored.
        const auto x = value.find("x");
        const auto y = value.find("y");
        return x != value.end() && y != value.end() && x->is_number() && y->is_number();
    }
    case ArgType::items: return value.is_array();
    case ArgType::choice:
        // The string test must come first, because get_ref throws when the value holds another
        // type.
        return value.is_string() &&
               std::find(spec.choices.begin(), spec.choices.end(), value.get_ref<const std::string&>()) !=
                   spec.choices.end();
    case ArgType::unknown: break;
    }
    return false;
}

Result<void> check_field(const ArgSpec& spec, const Json& object)
{
    const auto it = object.find(spec.key);
    // Null counts as absent except for the any type, where null is itself a valid value and goes
    // on to the type check.
    if (it == object.end() || (it->is_null() && spec.type != ArgType::any)) {
        if (spec.need == ArgNeed::optional) {
            return {};
        }
        return missing(spec);
    }
    if (!has_type(*it, spec)) {
        return invalid_arg(spec.key, expected(spec));
    }
    // size() counts UTF-8 bytes, not characters, so two characters of three bytes each use 6 of
    // the limit. A limit of 0 means none.
    if (spec.type == ArgType::string && spec.max_length != 0 && it->get_ref<const std::string&>().size() > spec.max_length) {
        return invalid_arg(spec.key, "at most " + std::to_string(spec.max_length) + " bytes");
    }
    // Both bounds are inclusive. The unsigned test is needed because a value above the int64
    // maximum wraps when read as signed: 18446744073709551615 becomes -1, which would pass a range
    // of -5 to 10.
    if (spec.type == ArgType::integer) {
        // nlohmann keeps large unsigned numbers apart; both are range-checked here.
        const bool too_big = it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(spec.high);
        const auto value = it->get<std::int64_t>();
        if (too_big || value < spec.low || value > spec.high) {
            return invalid_arg(spec.key,
                               "an integer from " + std::to_string(spec.low) + " to " + std::to_string(spec.high));
        }
    }
    return {};
}

}  // namespace

Error invalid_arg(std::string_view key, std::string_view what)
{
    return make_error("invalid argument `" + std::string(key) + "`: expected " + std::string(what));
}

Result<void> check_fields(const std::vector<ArgSpec>& specs, const Json& object)
{
    for (const auto& spec : specs) {
        if (auto checked = check_field(spec, object); !checked) {
            return checked;
        }
    }
    return {};
}

// Ignores each spec's need, length and range: every declared key has to be present, even one
// marked optional. A null value fails with "got null" unless the type is any.
Result<void> check_command_args(std::string_view command, const std::vector<ArgSpec>& specs, const Json& args)
{
    const std::string name(command);
    if (!args.is_object()) {
        // A command that declares no arguments may be called with null; any other non-object is
        // refused even then.
        if (specs.empty() && args.is_null()) {
            return {};
        }
        return make_error("invalid args for command " + name + ": arguments must be an object");
    }
    for (const auto& spec : specs) {
        const auto it = args.find(spec.key);
        if (it == args.end()) {
            return make_error("invalid args `" + spec.key + "` for command " + name + ": missing required key `" +
                              spec.key + "`");
        }
        if (!has_type(*it, spec)) {
            return make_error("invalid args `" + spec.key + "` for command " + name + ": expected " + expected(spec) +
                              ", got " + it->type_name());
        }
    }
    return {};
}

// A value of another type reads as absent too, so callers that skip the checks cannot tell the two
// apart.
std::optional<std::string> string_arg(const Json& args, std::string_view key)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<bool> bool_arg(const Json& args, std::string_view key)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

std::optional<std::uint32_t> handle_value(const Json& value)
{
    // Unwraps one level only: {"rid": 7} gives 7, but a rid that is itself an object fails the
    // integer test below.
    const Json& number = value.is_object() && value.contains("rid") ? value.at("rid") : value;
    // The result must fit 32 bits: 4294967295 is accepted, 4294967296 and -1 are not.
    if (!number.is_number_integer() || number.get<std::int64_t>() < 0 || number.get<std::uint64_t>() > 0xffffffffULL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number.get<std::uint64_t>());
}

std::optional<std::uint32_t> handle_arg(const Json& args, std::string_view key)
{
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) {
        return std::nullopt;
    }
    return handle_value(*it);
}

}  // namespace varnel
