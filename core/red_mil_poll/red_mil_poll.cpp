// SPDX-License-Identifier: MIT
#include "red_mil_poll/red_mil_poll.hpp"

namespace varnel {

// Registers three task commands whose lambdas hold shared ownership of the poll and the reader.
// Switching the flag also starts or stops the capture session and reports the new state as an
// event. An on-demand reading looks at the flag first and leaves the rest to the reader.
void add_red_mil_commands(CommandTable& table, std::shared_ptr<RedMilPoll> poll,
                          std::shared_ptr<RedMilReader> reader)
{
    table.add_task("set_red_mil_auto", {{"enabled", ArgType::boolean}},
                   [poll, reader](Json args) -> asio::awaitable<CommandResult> {
                       const bool enabled = args.at("enabled").get<bool>();
                       poll->set_auto(enabled);
                       if (enabled) {
                           const auto status = reader->capture().ensure_capture();
                           // A failed start and a session that is not running both end as
                           // no_window. The flag stays on either way, so read_red_mil_now still
                           // tries the capture again.
                           const bool running = status && *status == CaptureStatus::running;
                           reader->emit_state(running ? RedMilState::ready : RedMilState::no_window);
                       } else {
                           reader->capture().stop_capture();
                           reader->emit_state(RedMilState::off);
                       }
                       co_return Json(nullptr);
                   });

    table.add_task("get_red_mil_auto", {}, [poll](Json) -> asio::awaitable<CommandResult> {
        co_return Json(poll->auto_enabled());
    });

    table.add_task("read_red_mil_now", {}, [poll, reader](Json) -> asio::awaitable<CommandResult> {
        if (!poll->auto_enabled()) {
            co_return to_json(status_only("auto-off"));
        }
        co_return to_json(co_await reader->read_once());
    });
}

}  // namespace varnel
