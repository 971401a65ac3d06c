// SPDX-License-Identifier: MIT
#pragma once
// The shell's only diagnostics: single lines on stderr for failures nobody waits for (a task that
// ended with an exception, an exception caught at a toolkit callback). Pages never see them.

#include <functional>
#include <string_view>

namespace varnel {

// Any thread; never throws. Writes "varnel: TEXT" and a newline as one write.
void log_error(std::string_view text) noexcept;

// Where every line goes as well as stderr, for the rest of the run: an OS whose users never see
// stderr keeps a log file. Set once at start-up, before other threads log.
void set_log_mirror(std::function<void(std::string_view line)> mirror);

// Ends the process with status 1 after logging "fatal: MESSAGE" and running the fatal notice.
[[noreturn]] void fatal_error(std::string_view message) noexcept;
// What else a fatal error does before the process ends (a message box where there is no console).
// Set once at start-up.
void set_fatal_notice(std::function<void(std::string_view message)> notice);

// Where lines go instead of stderr while the returned object lives; for tests.
class LogCapture {
public:
    explicit LogCapture(std::function<void(std::string_view)> sink);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace varnel
