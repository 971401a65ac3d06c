// SPDX-License-Identifier: MIT
#pragma once
// Page -> native messages, nested at most 128 levels deep. The page-side interface sends one JSON object per call:
//   {"kind":"invoke","name":COMMAND,"args":{...}}   one of our commands
//   {"kind":"op","name":"window.show","args":{...}} a framework operation
//   {"kind":"emit","name":EVENT,"payload":VALUE}    a page event
// and gets one reply: a JSON value, or an error string.

#include <functional>
#include <string>
#include <string_view>

#include "bridge/command_table.hpp"
#include "shell/app_handle.hpp"

namespace varnel {

class Bridge {
public:
    // Called exactly once per message, on the UI thread.
    using Reply = std::function<void(CommandResult)>;

    // `commands` holds every command and operation pages may call (CommandTable).
    Bridge(const CommandTable& commands, AppHandle app) : commands_(commands), app_(std::move(app)) {}

    // UI thread. `window` is the label of the window whose trusted page sent the message. Never
    // throws: a message that fails in any way is answered with an error text.
    void handle(std::string_view window, std::string_view message_json, Reply reply);

private:
    // Answers through `reply` (or hands it on, leaving it empty); `name` is set to the called
    // command or operation as soon as it is known.
    void dispatch(std::string_view window, std::string_view message_json, Reply& reply, std::string& name);
    void invoke(std::string_view window, const Command& command, Json args, Reply reply);

    const CommandTable& commands_;
    AppHandle app_;
};

}  // namespace varnel
