// SPDX-License-Identifier: MIT
#pragma once
// Events between native code and the pages. An event goes to every page and to every native
// listener of its name; nothing is addressed to one window.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "ports/page_sink.hpp"
#include "util/result.hpp"

namespace varnel {

// Letters, digits, "-", "/", ":" and "_" only, and at least one of them.
bool is_valid_event_name(std::string_view name);
Error illegal_event_name(std::string_view name);

class EventBus {
public:
    // Gets the payload as JSON text, on the emitting thread. Must return quickly.
    using Listener = std::function<void(const std::string& payload_json)>;
    using ListenerId = std::uint64_t;

    explicit EventBus(PageSink& pages) : pages_(pages) {}

    // Any thread. Checks the name, serialises the payload, hands it to every page, then calls the
    // native listeners of that name. Callers ignore the result: a lost event is not retried.
    Result<void> emit(std::string_view name, const Json& payload);
    // An event sent by a page: `payload_json` is already JSON text.
    Result<void> emit_serialised(std::string_view name, std::string payload_json);

    Result<ListenerId> listen(std::string name, Listener listener);
    void unlisten(ListenerId id);

private:
    struct Entry {
        ListenerId id;
        std::string name;
        Listener listener;
    };

    PageSink& pages_;
    std::mutex mutex_;
    std::vector<Entry> listeners_;
    ListenerId next_id_ = 1;
};

}  // namespace varnel
