// SPDX-License-Identifier: MIT
#pragma once
// One varnel.exe per user session: the first holds a named mutex for its whole run; a second
// finds the first's main window, brings it forward and ends (a second copy could not register
// the shortcuts the first holds anyway).

#include <windows.h>

#include "util/win_handle.hpp"

namespace varnel::win {

class InstanceClaim {
public:
    // Takes the session's instance name, or finds that another process holds it.
    InstanceClaim();

    bool first() const { return first_; }

private:
    Handle mutex_;
    bool first_ = true;
};

// The window property by which the first instance marks its main window (WinWindow sets it), so
// that a second can find it.
inline constexpr const wchar_t* kInstanceMainProperty = L"com.varnel.shell.main";

// The message a second instance posts to the marked window: show yourself and come forward.
UINT bring_forward_message();

// From a second instance: asks the first to bring its main window forward, allowing it to take
// the foreground. False when no marked window was found (the first is still starting or ending).
bool bring_first_instance_forward();

}  // namespace varnel::win
