// SPDX-License-Identifier: MIT
#pragma once
// The commands pages may call, each with its argument keys and where it runs.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "json.hpp"
#include "util/result.hpp"

namespace varnel {

using CommandResult = Result<Json>;

enum class RunsOn { unknown, main_thread, task_runtime };
enum class ArgType { unknown, boolean, string, object, any };

struct ArgSpec {
    std::string key;
    ArgType type = ArgType::unknown;
};

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    RunsOn runs_on = RunsOn::unknown;
    std::function<CommandResult(const Json& args)> run_main;                 // main_thread
    std::function<asio::awaitable<CommandResult>(Json args)> run_task;       // task_runtime
};

class CommandTable {
public:
    void add_main(std::string name, std::vector<ArgSpec> args, std::function<CommandResult(const Json&)> run);
    void add_task(std::string name, std::vector<ArgSpec> args,
                  std::function<asio::awaitable<CommandResult>(Json)> run);

    // Exact, case-sensitive match; nullptr for a name no command has.
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::vector<Command> commands_;
};

// Checks that every declared key is present with the declared JSON type; other keys are ignored.
// The error names the command and the key.
Result<void> check_args(const Command& command, const Json& args);
Error unknown_command(std::string_view name);

}  // namespace varnel
