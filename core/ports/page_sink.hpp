// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Where events for the pages go: every trusted page of every window, hidden ones included.
class PageSink {
public:
    virtual ~PageSink() = default;
    // Any thread. `payload_json` is serialised JSON. Delivery happens on the UI thread, in call order.
    virtual void deliver(std::string_view name, std::string payload_json) = 0;
};

}  // namespace varnel
