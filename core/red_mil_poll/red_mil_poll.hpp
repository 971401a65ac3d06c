// SPDX-License-Identifier: MIT
#pragma once
// The red-mil poller: the auto flag and the three page commands that switch automatic reading,
// report it and take a reading on demand.

#include <memory>
#include <mutex>

#include "bridge/command_table.hpp"
#include "red_mil_poll/red_mil_reader.hpp"

namespace varnel {

// Automatic reading keeps the capture session running so that a reading can be taken at once.
// There is no timer: readings come from read_red_mil_now and from the request channel.
class RedMilPoll {
public:
    bool auto_enabled() const
    {
        std::lock_guard lock(mutex_);
        return auto_;
    }
    void set_auto(bool enabled)
    {
        std::lock_guard lock(mutex_);
        auto_ = enabled;
    }

private:
    mutable std::mutex mutex_;  // held for the flag only, never across a capture or a recognition
    bool auto_ = false;
};

// set_red_mil_auto {enabled}, get_red_mil_auto, read_red_mil_now. None of them rejects a call:
// failures come back as reading statuses and "red-mil-state" events.
void add_red_mil_commands(CommandTable& table, std::shared_ptr<RedMilPoll> poll,
                          std::shared_ptr<RedMilReader> reader);

}  // namespace varnel
