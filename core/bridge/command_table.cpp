// SPDX-License-Identifier: MIT
#include "bridge/command_table.hpp"

#include <algorithm>
#include <stdexcept>

namespace varnel {

namespace {

const char* type_name(ArgType type)
{
    switch (type) {
    case ArgType::boolean: return "a boolean";
    case ArgType::string: return "a string";
    case ArgType::object: return "an object";
    case ArgType::any: return "any JSON value";
    case ArgType::unknown: break;
    }
    return "?";
}

bool has_type(const Json& value, ArgType type)
{
    switch (type) {
    case ArgType::boolean: return value.is_boolean();
    case ArgType::string: return value.is_string();
    case ArgType::object: return value.is_object();
    case ArgType::any: return true;
    case ArgType::unknown: break;
    }
    return false;
}

void ensure_new(const std::vector<Command>& commands, const std::string& name)
{
    const bool taken = std::any_of(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
    if (taken) {
        throw std::logic_error("command registered twice: " + name);
    }
}

}  // namespace

void CommandTable::add_main(std::string name, std::vector<ArgSpec> args,
                            std::function<CommandResult(const Json&)> run)
{
    ensure_new(commands_, name);
    commands_.push_back(Command{std::move(name), std::move(args), RunsOn::main_thread, std::move(run), {}});
}

void CommandTable::add_task(std::string name, std::vector<ArgSpec> args,
                            std::function<asio::awaitable<CommandResult>(Json)> run)
{
    ensure_new(commands_, name);
    commands_.push_back(Command{std::move(name), std::move(args), RunsOn::task_runtime, {}, std::move(run)});
}

const Command* CommandTable::find(std::string_view name) const
{
    for (const auto& command : commands_) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

std::vector<std::string> CommandTable::names() const
{
    std::vector<std::string> names;
    for (const auto& command : commands_) {
        names.push_back(command.name);
    }
    return names;
}

Result<void> check_args(const Command& command, const Json& args)
{
    if (!args.is_object()) {
        if (command.args.empty() && args.is_null()) {
            return {};
        }
        return make_error("invalid args for command " + command.name + ": arguments must be an object");
    }
    for (const auto& spec : command.args) {
        const auto it = args.find(spec.key);
        if (it == args.end()) {
            return make_error("invalid args `" + spec.key + "` for command " + command.name +
                              ": missing required key `" + spec.key + "`");
        }
        if (!has_type(*it, spec.type)) {
            return make_error("invalid args `" + spec.key + "` for command " + command.name + ": expected " +
                              type_name(spec.type) + ", got " + it->type_name());
        }
    }
    return {};
}

Error unknown_command(std::string_view name)
{
    return make_error("command " + std::string(name) + " not found");
}

}  // namespace varnel
