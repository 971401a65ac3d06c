// SPDX-License-Identifier: MIT
#include "capture/proc_image.hpp"

#include <array>
#include <fstream>
#include <unistd.h>

namespace varnel {

namespace {

// Keeps what follows the last slash: "/usr/bin/foo" gives "foo", and a path without a slash comes
// back whole.
std::string unix_file_name(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The two sources are read independently, so one can fail without losing the other; the
// executable's name comes first, and the same name may appear twice.
std::vector<std::string> process_image_paths(pid_t pid, std::string_view proc_root)
{
    std::vector<std::string> paths;
    const std::string dir = std::string(proc_root) + "/" + std::to_string(pid);

    std::array<char, 4096> buffer{};
    const ssize_t length = readlink((dir + "/exe").c_str(), buffer.data(), buffer.size() - 1);
    // readlink adds no terminating null, so the view's length must come from its return value,
    // which is -1 on failure.
    if (length > 0) {
        std::string_view exe(buffer.data(), static_cast<std::size_t>(length));
        // A replaced executable reads as "path (deleted)"; its name is still the image's name.
        constexpr std::string_view kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() && exe.substr(exe.size() - kDeleted.size()) == kDeleted) {
            exe.remove_suffix(kDeleted.size());
        }
        paths.push_back(unix_file_name(exe));
    }

    std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
    std::string argv0;
    // Null bytes separate the arguments, so an argv[0] containing spaces is still read whole.
    if (cmdline && std::getline(cmdline, argv0, '\0') && !argv0.empty()) {
        paths.push_back(argv0.find('\\') != std::string::npos ? argv0 : unix_file_name(argv0));
    }
    return paths;
}

}  // namespace varnel
