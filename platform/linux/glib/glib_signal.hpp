// SPDX-License-Identifier: MIT
#pragma once
// Connects a C++ callable to a GObject signal. The closure owns the callable (freed with the
// connection) and every emission runs through guarded(): an exception is logged once, with the
// place it came from, and never unwinds through GLib's C frames.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <glib-object.h>

#include "util/guard.hpp"

namespace varnel::glib {

template <class Signature>
struct GuardedHandler;

// `Args` are the signal's arguments as its C handler takes them, the instance first.
template <class R, class... Args>
struct GuardedHandler<R(Args...)> {
    std::string where;
    std::function<R(Args...)> fn;

    static R call(Args... args, gpointer data)
    {
        auto* self = static_cast<GuardedHandler*>(data);
        if constexpr (std::is_void_v<R>) {
            (void)guarded(self->where, [&] { self->fn(args...); });
        } else {
            return guarded(self->where, R{}, [&] { return self->fn(args...); });
        }
    }

    static void destroy(gpointer data, GClosure*) { delete static_cast<GuardedHandler*>(data); }
};

// e.g. connect<void(GtkMenuItem*)>(item, "activate", "menu item", [](GtkMenuItem*) { ... });
// A handler that throws answers the signal with R{} (FALSE for "event" signals: not handled).
template <class Signature, class F>
gulong connect(gpointer instance, const char* signal, std::string where, F&& fn)
{
    using Handler = GuardedHandler<Signature>;
    auto* handler = new Handler{std::move(where), std::forward<F>(fn)};
    return g_signal_connect_data(instance, signal, G_CALLBACK(&Handler::call), handler, &Handler::destroy,
                                 static_cast<GConnectFlags>(0));
}

}  // namespace varnel::glib
