// SPDX-License-Identifier: MIT
#pragma once
// A value or an error text. Expected run-time failures travel as values; the text is what a page
// or a status field finally shows, so it is kept exactly as built by the code that failed.

#include <cassert>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace varnel {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    // An empty result is an error; it exists because asio's completion handlers default-construct
    // their values before an exception path.
    Result() : state_(std::in_place_index<1>, Error{"no result"}) {}
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return std::addressof(value()); }
    const T* operator->() const { return std::addressof(value()); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { assert(!ok()); return std::get<1>(state_).message; }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)), failed_(true) {}  // NOLINT(google-explicit-constructor)

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }
    const std::string& error() const { assert(failed_); return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace varnel
