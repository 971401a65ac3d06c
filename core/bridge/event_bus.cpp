// SPDX-License-Identifier: MIT
#include "bridge/event_bus.hpp"

#include <algorithm>

#include "util/guard.hpp"

namespace varnel {

// Passes a named event to every page and to the native listeners registered under exactly that
// name. emit turns the payload into text and goes on through emit_serialised, which copies the
// matching listeners under the lock, delivers to the pages and then calls the copies on the same
// thread. The mutex guards the listener list and the id counter; it is not held while pages or
// listeners are served.
bool is_valid_event_name(std::string_view name)
{
    // std::all_of is true for an empty range, so an empty name has to be refused here.
    if (name.empty()) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

Error illegal_event_name(std::string_view name)
{
    return make_error("illegal event name `" + std::string(name) +
                      "`: only letters, digits, '-', '/', ':' and '_' are allowed");
}

Result<void> EventBus::emit(std::string_view name, const Json& payload)
{
    if (!is_valid_event_name(name)) {
        return illegal_event_name(name);
    }
    std::string text;
    try {
        text = to_page_text(payload);
    } catch (const std::exception& e) {
        return make_error(std::string("serialize: ") + e.what());
    }
    return emit_serialised(name, std::move(text));
}

Result<void> EventBus::emit_serialised(std::string_view name, std::string payload_json)
{
    if (!is_valid_event_name(name)) {
        return illegal_event_name(name);
    }
    // Copies, because a listener may call listen or unlisten and so change listeners_ during this
    // call. One removed after the copy was made still hears this event.
    std::vector<Listener> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : listeners_) {
            if (entry.name == name) {
                matching.push_back(entry.listener);
            }
        }
    }
    pages_.deliver(name, payload_json);
    // Listeners run outside the lock so that one may listen or emit in turn. One that throws
    // is logged; the others still hear the event, and the emitter never sees the exception.
    for (const auto& listener : matching) {
        (void)guarded("listener of " + std::string(name), [&] { listener(payload_json); });
    }
    return {};
}

Result<EventBus::ListenerId> EventBus::listen(std::string name, Listener listener)
{
    if (!is_valid_event_name(name)) {
        return illegal_event_name(name);
    }
    std::lock_guard lock(mutex_);
    // Ids count up from 1 and are not reused after unlisten, so an old id cannot remove a newer
    // listener.
    const ListenerId id = next_id_++;
    listeners_.push_back(Entry{id, std::move(name), std::move(listener)});
    return id;
}

void EventBus::unlisten(ListenerId id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

}  // namespace varnel
