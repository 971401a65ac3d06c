// SPDX-License-Identifier: MIT
#pragma once
// The shell's only diagnostics: single lines on stderr for failures nobody waits for (a task that
// ended with an exception, an exception caught at a toolkit callback). Pages never see them.

#include <functional>
#include <string_view>

namespace varnel {

// Any thread; never throws. Writes "varnel: TEXT" and a newline as one write.
void log_error(std::string_view text) noexcept;

// Where lines go instead of stderr while the returned object lives; for tests.
class LogCapture {
public:
    explicit LogCapture(std::function<void(std::string_view)> sink);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace varnel
