// SPDX-License-Identifier: MIT
#include "x11/x11_connection.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "util/guard.hpp"

namespace varnel::x11 {

namespace {

// Xlib has one error handler per process. Ours records errors on our own connections and hands
// every other error to the handler that was installed before (GTK's, for its connection).
struct ErrorRegistry {
    std::mutex mutex;
    // An entry, even one holding 0, marks a display as ours; 0 means no error since the last
    // clear.
    std::map<Display*, int> first_error;
    XErrorHandler previous = nullptr;
};

ErrorRegistry& registry()
{
    static ErrorRegistry instance;
    return instance;
}

// Called by Xlib, so it must not throw.
int record_error(Display* display, XErrorEvent* event)
{
    auto& r = registry();
    XErrorHandler previous = nullptr;
    const bool ours = guarded("X error handler", false, [&] {
        std::lock_guard lock(r.mutex);
        auto found = r.first_error.find(display);
        if (found != r.first_error.end()) {
            // Only the first error is kept, since later ones are often its consequences: code 3
            // followed by 10 leaves 3.
            if (found->second == 0) {
                found->second = event->error_code;
            }
            return true;
        }
        previous = r.previous;
        return false;
    });
    if (ours) {
        return 0;
    }
    // Called after the lock is released, so a foreign handler never runs while the registry's
    // mutex is held.
    return previous != nullptr ? previous(display, event) : 0;
}

}  // namespace

void Connection::install_error_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto& r = registry();
        XErrorHandler previous = XSetErrorHandler(record_error);
        std::lock_guard lock(r.mutex);
        // Keeping our own handler as the previous one would make `record_error` call itself
        // without end.
        r.previous = previous == record_error ? nullptr : previous;
    });
}

std::unique_ptr<Connection> Connection::open()
{
    install_error_handler();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display) : display_(display)
{
    std::lock_guard lock(registry().mutex);
    registry().first_error[display_] = 0;
}

Connection::~Connection()
{
    // Closing syncs with the server and may still deliver errors. The entry must exist until then
    // for them to count as ours, and the mutex must be free because `record_error` locks it.
    XCloseDisplay(display_);
    std::lock_guard lock(registry().mutex);
    registry().first_error.erase(display_);
}

void Connection::clear_error()
{
    // Errors of earlier requests arrive during this sync, so the reset has to follow it, and the
    // lock is taken only afterwards.
    XSync(display_, False);
    std::lock_guard lock(registry().mutex);
    registry().first_error[display_] = 0;
}

int Connection::sync_error()
{
    XSync(display_, False);
    std::lock_guard lock(registry().mutex);
    // Reading also resets, so a second call returns 0 unless new requests failed in between.
    return std::exchange(registry().first_error[display_], 0);
}

std::unique_ptr<Connection> open_display()
{
    auto connection = Connection::open();
    if (!connection) {
        const char* name = std::getenv("DISPLAY");
        throw std::runtime_error(std::string("cannot open X display ") + (name != nullptr ? name : "(DISPLAY unset)"));
    }
    return connection;
}

}  // namespace varnel::x11
