// SPDX-License-Identifier: MIT
#pragma once
// Helpers for the X11 input tests: real input is synthesised with xdotool (XTEST), the same way
// the end-to-end tests drive the shell, and results are collected from the backends' threads.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "input/x11_input_queries.hpp"

namespace varnel::testing {

inline bool have_display() { return std::getenv("DISPLAY") != nullptr; }

#define VARNEL_REQUIRE_DISPLAY()                                  \
    do {                                                          \
        if (!::varnel::testing::have_display()) {                 \
            GTEST_SKIP() << "needs an X display (run under Xvfb)"; \
        }                                                         \
    } while (false)

inline void xdotool(const std::string& args)
{
    const std::string command = "xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Values pushed by another thread, waited for with a deadline.
template <class T>
class Collected {
public:
    void push(T value)
    {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    // Waits until at least `count` values arrived; returns all of them so far.
    std::vector<T> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return values_.size() >= count; });
        return values_;
    }
    std::vector<T> snapshot()
    {
        std::lock_guard lock(mutex_);
        return values_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        values_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// A connection for the test itself, to change server state (NumLock, button map, grabs).
class TestDisplay {
public:
    // A loaded server sometimes turns a connection away; try again a few times.
    TestDisplay()
    {
        for (int attempt = 0; attempt < 20 && display_ == nullptr; ++attempt) {
            display_ = XOpenDisplay(nullptr);
            if (display_ == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (display_ == nullptr) {
            throw std::runtime_error("cannot open the test display");
        }
    }
    ~TestDisplay()
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    Display* get() const { return display_; }

    void set_numlock(bool on)
    {
        const unsigned mask = x11::numlock_mask(display_);
        XkbLockModifiers(display_, XkbUseCoreKbd, mask, on ? mask : 0);
        XSync(display_, False);
    }
    // Swaps the first and third entries of the pointer map (a left-handed mouse).
    void swap_buttons()
    {
        unsigned char map[256];
        const int n = XGetPointerMapping(display_, map, sizeof map);
        std::swap(map[0], map[2]);
        XSetPointerMapping(display_, map, n);
        XSync(display_, False);
    }

private:
    Display* display_ = nullptr;
};

}  // namespace varnel::testing
