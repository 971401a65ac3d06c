// SPDX-License-Identifier: MIT
#pragma once
// Owners for GLib's reference-counted and allocated things, so that no path through our code
// forgets an unref: GObjects (full references), GVariants (sunk), and GErrors read once as text.
// pkg-config: glib-2.0, gobject-2.0.

#include <memory>
#include <string>

#include <glib-object.h>

namespace varnel::glib {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// A full reference to a GObject of type T.
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// Takes over a full reference (what *_new and most getters named "dup" return).
template <class T>
Object<T> adopt(T* object) noexcept
{
    return Object<T>(object);
}

struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};

using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Owns `value`, floating or not (a floating reference is sunk).
inline Variant sink(GVariant* value) noexcept
{
    return Variant(value != nullptr ? g_variant_ref_sink(value) : nullptr);
}

// The out-parameter of a GLib call that can fail: pass error.out(), then read error.text().
class ErrorSlot {
public:
    ErrorSlot() = default;
    ~ErrorSlot() { g_clear_error(&error_); }
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;

    GError** out() noexcept
    {
        g_clear_error(&error_);
        return &error_;
    }
    bool failed() const noexcept { return error_ != nullptr; }
    bool matches(GQuark domain, int code) const noexcept { return g_error_matches(error_, domain, code) != 0; }
    std::string text() const { return error_ != nullptr ? error_->message : "unknown error"; }

private:
    GError* error_ = nullptr;
};

}  // namespace varnel::glib
