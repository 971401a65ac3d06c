// SPDX-License-Identifier: MIT
#include "bridge/command_table.hpp"

#include <algorithm>
#include <stdexcept>

namespace varnel {

// Keeps commands and operations in one list, keyed by kind and name together, so a command and an
// operation may share a name. The add_main, add_task and add_op wrappers each fill in the kind,
// the thread and one of the two callables, then pass through add, which throws on a duplicate.
// Lookups scan the list linearly and return a pointer into it, which a later registration can
// invalidate, so register everything first.
void CommandTable::add(Command command)
{
    if (find(command.kind, command.name) != nullptr) {
        throw std::logic_error("operation registered twice: " + command.name);
    }
    commands_.push_back(std::move(command));
}

void CommandTable::add_main(std::string name, std::vector<ArgSpec> args,
                            std::function<CommandResult(const Json&)> run)
{
    // Drops the caller's window label, since commands registered this way take only their
    // arguments.
    add(Command{std::move(name), std::move(args), CallKind::command, RunsOn::main_thread,
                [run = std::move(run)](std::string_view, const Json& a) { return run(a); }, {}});
}

void CommandTable::add_task(std::string name, std::vector<ArgSpec> args,
                            std::function<asio::awaitable<CommandResult>(Json)> run)
{
    // run_main stays empty here, so the caller must look at runs_on before choosing which callable
    // to invoke.
    add(Command{std::move(name), std::move(args), CallKind::command, RunsOn::task_runtime, {}, std::move(run)});
}

void CommandTable::add_op(std::string name, std::vector<ArgSpec> args, RunOp run)
{
    add(Command{std::move(name), std::move(args), CallKind::op, RunsOn::main_thread, std::move(run), {}});
}

const Command* CommandTable::find(CallKind kind, std::string_view name) const
{
    const auto it = std::find_if(commands_.begin(), commands_.end(),
                                 [&](const Command& c) { return c.kind == kind && c.name == name; });
    return it == commands_.end() ? nullptr : &*it;
}

std::vector<std::string> CommandTable::names(CallKind kind) const
{
    std::vector<std::string> names;
    for (const auto& command : commands_) {
        if (command.kind == kind) {
            names.push_back(command.name);
        }
    }
    return names;
}

Result<void> check_args(const Command& command, const Json& args)
{
    if (command.kind == CallKind::op) {
        // Static, so the empty object outlives the call and the arguments can be passed by
        // reference without a copy.
        static const Json none = Json::object();
        return check_fields(command.args, args.is_object() ? args : none);
    }
    return check_command_args(command.name, command.args, args);
}

Error unknown_command(std::string_view name)
{
    return make_error("command " + std::string(name) + " not found");
}

Error op_not_allowed(std::string_view name)
{
    return make_error("operation " + std::string(name) + " not allowed");
}

CommandResult run_op(const CommandTable& table, std::string_view caller, std::string_view name, const Json& args)
{
    const Command* op = table.find(CallKind::op, name);
    // The name is looked up before the arguments are checked, so an unknown operation gives "not
    // allowed" whatever its arguments are.
    if (op == nullptr) {
        return op_not_allowed(name);
    }
    static const Json none = Json::object();
    const Json& given = args.is_object() ? args : none;
    if (auto checked = check_fields(op->args, given); !checked) {
        return make_error(checked.error());
    }
    // The operation receives the same normalised object that was checked, never the original
    // non-object value.
    return op->run_main(caller, given);
}

}  // namespace varnel
