// SPDX-License-Identifier: MIT
#pragma once
// Every operation a page may call, in one table: our commands ("invoke"), and the window, path,
// image, menu, tray and resource operations ("op"). Each entry declares its arguments (ArgSpec),
// which the bridge checks before the entry runs, and where it runs. Adding an operation is one
// entry here and one wrapper in the page-side interface (web/bridge/page_api.js).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "bridge/arg_spec.hpp"
#include "json.hpp"
#include "util/result.hpp"

namespace varnel {

using CommandResult = Result<Json>;

enum class RunsOn { unknown, main_thread, task_runtime };
// How pages call an entry: {"kind":"invoke"} or {"kind":"op"}.
enum class CallKind { unknown, command, op };

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    CallKind kind = CallKind::unknown;
    RunsOn runs_on = RunsOn::unknown;
    // main_thread: `caller` is the label of the window whose page called.
    std::function<CommandResult(std::string_view caller, const Json& args)> run_main;
    std::function<asio::awaitable<CommandResult>(Json args)> run_task;  // task_runtime
};

class CommandTable {
public:
    using RunOp = std::function<CommandResult(std::string_view caller, const Json& args)>;

    // Commands. Their arguments must be an object holding every declared key with its type;
    // other keys are ignored.
    void add_main(std::string name, std::vector<ArgSpec> args, std::function<CommandResult(const Json&)> run);
    void add_task(std::string name, std::vector<ArgSpec> args,
                  std::function<asio::awaitable<CommandResult>(Json)> run);
    // Operations, run on the UI thread. Arguments that are not an object count as none.
    void add_op(std::string name, std::vector<ArgSpec> args, RunOp run);

    // Exact, case-sensitive match; nullptr for a name no entry of that kind has.
    const Command* find(CallKind kind, std::string_view name) const;
    const Command* find(std::string_view command) const { return find(CallKind::command, command); }
    std::vector<std::string> names(CallKind kind = CallKind::command) const;

private:
    void add(Command command);

    std::vector<Command> commands_;
};

// Checks `args` against what `command` declares; the error names the key (and the command).
Result<void> check_args(const Command& command, const Json& args);
Error unknown_command(std::string_view name);
Error op_not_allowed(std::string_view name);
// An operation as the bridge runs it: looked up, its arguments checked (arguments that are not an
// object count as none), run on this thread for the page in window `caller`.
CommandResult run_op(const CommandTable& table, std::string_view caller, std::string_view name, const Json& args);

}  // namespace varnel
