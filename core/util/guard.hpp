// SPDX-License-Identifier: MIT
#pragma once
// The one guard for code called from C: GLib sources and signals, WebKit callbacks, libcurl
// callbacks, Xlib handlers and thread entry points. An exception must never unwind through C
// frames (undefined behaviour, and in practice the end of the process): it stops here, is
// logged with the place it came from, and the caller gets a fallback value it can answer with.

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "util/log.hpp"

namespace varnel {

// What an exception says, for a log line or an error text.
inline std::string exception_text(const std::exception_ptr& error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        try {
            return e.what();
        } catch (...) {
        }
    } catch (...) {
    }
    return "unknown exception";
}

inline void log_exception(std::string_view where, const std::exception_ptr& error) noexcept
{
    try {
        log_error(std::string(where) + ": " + exception_text(error));
    } catch (...) {
        log_error(where);
    }
}

// Runs `fn`; when it throws, logs and returns `fallback`. Never throws.
template <class R, class F>
R guarded(std::string_view where, R fallback, F&& fn) noexcept
{
    try {
        return std::forward<F>(fn)();
    } catch (...) {
        log_exception(where, std::current_exception());
    }
    return fallback;
}

// Runs `fn`; returns false (after logging) when it threw.
template <class F>
bool guarded(std::string_view where, F&& fn) noexcept
{
    static_assert(std::is_void_v<std::invoke_result_t<F&>>, "use the form with a fallback value");
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        log_exception(where, std::current_exception());
    }
    return false;
}

// Completion handler for a task spawned with asio::co_spawn that nobody awaits: a task that ends
// with an exception is logged once, under the name of the feature it belongs to.
class LogTaskEnd {
public:
    explicit LogTaskEnd(std::string feature) : feature_(std::move(feature)) {}
    void operator()(const std::exception_ptr& error) const noexcept
    {
        if (error) {
            log_exception(feature_ + " task ended", error);
        }
    }

private:
    std::string feature_;
};

}  // namespace varnel
