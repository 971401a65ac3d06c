// SPDX-License-Identifier: MIT
#pragma once
// The arguments an operation takes, declared once beside it. The bridge checks them before the
// operation runs, so its code reads values it knows are there and of the right type; the menu
// model checks the fields of nested items with the same declarations.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"
#include "util/result.hpp"

namespace varnel {

// What an argument holds. The first four are all a command declares; operations use the rest.
enum class ArgType {
    unknown,
    boolean,
    string,   // UTF-8 text, at most `max_length` bytes when that is set
    object,
    any,      // any JSON value, null included
    integer,  // from `low` to `high`
    handle,   // a resource handle: its number, or the page-side object that carries it as `rid`
    strings,  // an array of strings
    base64,   // base64 text
    point,    // {x, y}, numbers
    items,    // an array (of menu items: objects the menu model reads)
    choice,   // one of `choices`
};

enum class ArgNeed {
    unknown,
    required,  // present and not null
    optional,  // absent and null mean "not given"
};

struct ArgSpec {
    ArgSpec() = default;
    ArgSpec(std::string k, ArgType t) : key(std::move(k)), type(t) {}

    std::string key;
    ArgType type = ArgType::unknown;
    ArgNeed need = ArgNeed::required;
    std::size_t max_length = 0;  // strings; 0: any length
    std::int64_t low = 0;        // integers
    std::int64_t high = 0;
    std::vector<std::string> choices;
};

// Shorthands for the declarations.
namespace arg {
inline ArgSpec boolean(std::string key) { return {std::move(key), ArgType::boolean}; }
inline ArgSpec string(std::string key, std::size_t max_length = 0)
{
    ArgSpec spec(std::move(key), ArgType::string);
    spec.max_length = max_length;
    return spec;
}
inline ArgSpec integer(std::string key, std::int64_t low, std::int64_t high)
{
    ArgSpec spec(std::move(key), ArgType::integer);
    spec.low = low;
    spec.high = high;
    return spec;
}
inline ArgSpec handle(std::string key) { return {std::move(key), ArgType::handle}; }
inline ArgSpec strings(std::string key) { return {std::move(key), ArgType::strings}; }
inline ArgSpec base64(std::string key) { return {std::move(key), ArgType::base64}; }
inline ArgSpec point(std::string key) { return {std::move(key), ArgType::point}; }
inline ArgSpec items(std::string key) { return {std::move(key), ArgType::items}; }
inline ArgSpec choice(std::string key, std::vector<std::string> choices)
{
    ArgSpec spec(std::move(key), ArgType::choice);
    spec.choices = std::move(choices);
    return spec;
}
inline ArgSpec optional(ArgSpec spec)
{
    spec.need = ArgNeed::optional;
    return spec;
}
}  // namespace arg

// Operations' wording: "missing boolean argument `k`", "invalid argument `k`: expected a string".
// `object` must be a JSON object. The first failing declaration, in order, gives the error.
Result<void> check_fields(const std::vector<ArgSpec>& specs, const Json& object);
// A command's wording: "invalid args `k` for command NAME: missing required key `k`".
Result<void> check_command_args(std::string_view command, const std::vector<ArgSpec>& specs, const Json& args);

// The error for a value that is not what `spec` declares; for checks the schema cannot make
// alone (a handle that is open, an item kind allowed where it is).
Error invalid_arg(std::string_view key, std::string_view expected);

// Readers for checked arguments: nullopt when the key is absent or null.
std::optional<std::string> string_arg(const Json& args, std::string_view key);
std::optional<bool> bool_arg(const Json& args, std::string_view key);
std::optional<std::uint32_t> handle_arg(const Json& args, std::string_view key);
// The number of a handle value (a number or {rid}); nullopt when it is not one.
std::optional<std::uint32_t> handle_value(const Json& value);

}  // namespace varnel
