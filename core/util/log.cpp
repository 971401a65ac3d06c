// SPDX-License-Identifier: MIT
#include "util/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace varnel {

namespace {

// One process-wide sink, guarded by its mutex, holds the optional callbacks that log_error and
// fatal_error use. A capture takes a line instead of stderr and the mirror. Both run while the
// mutex is held, so they must not log or change the sink themselves.
struct Sink {
    std::mutex mutex;
    std::function<void(std::string_view)> capture;
    std::function<void(std::string_view)> mirror;
    std::function<void(std::string_view)> fatal_notice;
};

Sink& sink()
{
    // Created on first use, so logging works even during static initialisation.
    static Sink instance;
    return instance;
}

}  // namespace

void log_error(std::string_view text) noexcept
{
    try {
        auto& s = sink();
        std::lock_guard lock(s.mutex);
        if (s.capture) {
            s.capture(text);
            return;
        }
        const std::string line = "varnel: " + std::string(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        if (s.mirror) {
            s.mirror(line);
        }
    } catch (...) {
        // Out of memory or a failing test sink: say at least that something went wrong.
        std::fputs("varnel: error (could not format the message)\n", stderr);
    }
}

void set_log_mirror(std::function<void(std::string_view line)> mirror)
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    s.mirror = std::move(mirror);
}

void set_fatal_notice(std::function<void(std::string_view message)> notice)
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    s.fatal_notice = std::move(notice);
}

void fatal_error(std::string_view message) noexcept
{
    try {
        log_error("fatal: " + std::string(message));
        std::function<void(std::string_view)> notice;
        {
            // The notice is copied out and run after the lock is released, so it may call
            // log_error without deadlocking.
            auto& s = sink();
            std::lock_guard lock(s.mutex);
            notice = s.fatal_notice;
        }
        if (notice) {
            notice(message);
        }
    } catch (...) {
        std::fputs("varnel: fatal: (could not report the error)\n", stderr);
    }
    // _Exit runs no destructors or exit handlers and need not flush, so open streams are flushed
    // first.
    std::fflush(nullptr);
    std::_Exit(1);
}

LogCapture::LogCapture(std::function<void(std::string_view)> capture)
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    s.capture = std::move(capture);
}

LogCapture::~LogCapture()
{
    auto& s = sink();
    std::lock_guard lock(s.mutex);
    // Clears the capture and does not restore an earlier one, so captures should not overlap.
    s.capture = nullptr;
}

}  // namespace varnel
