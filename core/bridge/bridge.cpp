// SPDX-License-Identifier: MIT
#include "bridge/bridge.hpp"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>

#include "live_feed/strict_json.hpp"
#include "util/guard.hpp"

namespace varnel {

namespace {

Result<std::string> string_field(const Json& message, const char* key)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string()) {
        return make_error(std::string("bad bridge message: missing string `") + key + "`");
    }
    return it->get<std::string>();
}

// Hands `result` to `reply` once: the callback is taken out first, so that if it throws, the
// error path does not answer a second time.
void answer(Bridge::Reply& reply, CommandResult result)
{
    if (auto taken = std::exchange(reply, nullptr)) {
        taken(std::move(result));
    }
}

}  // namespace

void Bridge::handle(std::string_view window, std::string_view message_json, Reply reply)
{
    // Whatever a message does, the page gets one answer and the UI thread goes on: this runs
    // from a WebKit signal, where an exception must not arrive.
    std::string name = "bridge message";
    try {
        dispatch(window, message_json, reply, name);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log_exception(name, error);
        try {
            answer(reply, make_error(name + " failed: " + exception_text(error)));
        } catch (...) {
            log_exception(name + " reply", std::current_exception());
        }
    }
}

void Bridge::dispatch(std::string_view window, std::string_view message_json, Reply& reply, std::string& name)
{
    // The nesting limit protects every reader after this one (argument checks, the settings
    // writer, event payload serialisation), all of which recurse.
    auto parsed = parse_json_text(message_json, DuplicateKeys::later_wins);
    if (!parsed) {
        answer(reply, make_error("bad bridge message: " + parsed.error()));
        return;
    }
    const Json& message = *parsed;
    if (!message.is_object()) {
        answer(reply, make_error("bad bridge message: not a JSON object"));
        return;
    }
    const auto kind = string_field(message, "kind");
    const auto called = string_field(message, "name");
    if (!kind || !called) {
        answer(reply, make_error(!kind ? kind.error() : called.error()));
        return;
    }
    name = *called;
    const auto args_it = message.find("args");
    Json args = args_it == message.end() ? Json::object() : *args_it;

    if (*kind == "invoke") {
        const Command* command = commands_.find(*called);
        if (command == nullptr) {
            answer(reply, unknown_command(*called));
            return;
        }
        if (auto checked = check_args(*command, args); !checked) {
            answer(reply, make_error(checked.error()));
            return;
        }
        invoke(window, *command, std::move(args), std::exchange(reply, nullptr));
    } else if (*kind == "op") {
        answer(reply, run_op(commands_, window, *called, args));
    } else if (*kind == "emit") {
        const auto payload = message.find("payload");
        auto sent = app_.context().events.emit(*called, payload == message.end() ? Json(nullptr) : *payload);
        answer(reply, sent ? CommandResult(Json(nullptr)) : CommandResult(make_error(sent.error())));
    } else {
        answer(reply, make_error("bad bridge message: unknown kind `" + *kind + "`"));
    }
}

void Bridge::invoke(std::string_view window, const Command& command, Json args, Reply reply)
{
    if (command.runs_on == RunsOn::main_thread) {
        CommandResult result = make_error(command.name + " failed");
        try {
            result = command.run_main(window, args);
        } catch (...) {
            result = make_error(command.name + " failed: " + exception_text(std::current_exception()));
        }
        answer(reply, std::move(result));
        return;
    }
    // Task-runtime commands: the page's call completes when the task ends; the UI thread goes on.
    asio::co_spawn(
        app_.new_strand(),
        [run = command.run_task, name = command.name, args = std::move(args), reply = std::move(reply),
         app = app_]() mutable -> asio::awaitable<void> {
            CommandResult result = make_error(name + " failed");
            try {
                // Made in its own statement (GCC 12: see async/resume.hpp).
                auto call = run(std::move(args));
                result = co_await std::move(call);
            } catch (...) {
                result = make_error(name + " failed: " + exception_text(std::current_exception()));
            }
            app.post_ui([reply = std::move(reply), result = std::move(result)](WindowSystem&) mutable {
                answer(reply, std::move(result));
            });
        },
        LogTaskEnd("command " + command.name));
}

}  // namespace varnel
