// SPDX-License-Identifier: MIT
#include "bridge/bridge.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "bridge/framework_ops.hpp"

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

}  // namespace

void Bridge::handle(std::string_view window, std::string_view message_json, Reply reply)
{
    const Json message = Json::parse(message_json, nullptr, false);
    if (!message.is_object()) {
        reply(make_error("bad bridge message: not a JSON object"));
        return;
    }
    const auto kind = string_field(message, "kind");
    const auto name = string_field(message, "name");
    if (!kind || !name) {
        reply(make_error(!kind ? kind.error() : name.error()));
        return;
    }
    const auto args_it = message.find("args");
    Json args = args_it == message.end() ? Json::object() : *args_it;

    if (*kind == "invoke") {
        const Command* command = commands_.find(*name);
        if (command == nullptr) {
            reply(unknown_command(*name));
            return;
        }
        if (auto checked = check_args(*command, args); !checked) {
            reply(make_error(checked.error()));
            return;
        }
        invoke(*command, std::move(args), std::move(reply));
    } else if (*kind == "op") {
        if (auto done = native_ui_ != nullptr ? native_ui_->run(window, *name, args) : std::nullopt) {
            reply(std::move(*done));
        } else {
            reply(run_framework_op(app_.context().windows, window, *name, args));
        }
    } else if (*kind == "emit") {
        const auto payload = message.find("payload");
        auto sent = app_.context().events.emit(*name, payload == message.end() ? Json(nullptr) : *payload);
        reply(sent ? CommandResult(Json(nullptr)) : CommandResult(make_error(sent.error())));
    } else {
        reply(make_error("bad bridge message: unknown kind `" + *kind + "`"));
    }
}

void Bridge::invoke(const Command& command, Json args, Reply reply)
{
    if (command.runs_on == RunsOn::main_thread) {
        try {
            reply(command.run_main(args));
        } catch (const std::exception& e) {
            reply(make_error(command.name + " failed: " + e.what()));
        }
        return;
    }
    // Task-runtime commands: the page's call completes when the task ends; the UI thread goes on.
    asio::co_spawn(
        app_.new_strand(),
        [run = command.run_task, name = command.name, args = std::move(args), reply = std::move(reply),
         app = app_]() mutable -> asio::awaitable<void> {
            CommandResult result = make_error(name + " failed");
            try {
                // Made in its own statement: GCC 12 mishandles temporaries inside co_await.
                auto call = run(std::move(args));
                result = co_await std::move(call);
            } catch (const std::exception& e) {
                result = make_error(name + " failed: " + e.what());
            }
            app.post_ui([reply = std::move(reply), result = std::move(result)](WindowSystem&) { reply(result); });
        },
        asio::detached);
}

}  // namespace varnel
