// SPDX-License-Identifier: MIT
#pragma once

namespace varnel::win {

// Names the calling thread for debuggers and crash reports (SetThreadDescription, Windows 10 1607
// and later). Does nothing where the call is missing.
void name_this_thread(const wchar_t* name);

}  // namespace varnel::win
