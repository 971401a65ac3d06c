// SPDX-License-Identifier: MIT
#pragma once
// The image paths of a process, as the game search compares them.

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace varnel {

// From /proc/PID: the executable's file name and argv[0]. A program run under a Windows
// compatibility layer has the loader as its executable and a Windows path as argv[0], which is
// kept whole (the search takes the name after its last backslash); any other argv[0] is cut to
// its file name like the executable. Empty when the process cannot be read.
std::vector<std::string> process_image_paths(pid_t pid, std::string_view proc_root = "/proc");

}  // namespace varnel
