// SPDX-License-Identifier: MIT
#include "util/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace varnel {

namespace {

struct Sink {
    std::mutex mutex;
    std::function<void(std::string_view)> capture;
};

Sink& sink()
{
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
    } catch (...) {
        // Out of memory or a failing test sink: say at least that something went wrong.
        std::fputs("varnel: error (could not format the message)\n", stderr);
    }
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
    s.capture = nullptr;
}

}  // namespace varnel
