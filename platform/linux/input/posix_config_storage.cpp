// SPDX-License-Identifier: MIT
#include "input/posix_config_storage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace varnel {

namespace {

std::string errno_text(int error) { return std::system_category().message(error); }

// Closes the descriptor when it goes out of scope; close() errors after fsync carry no news.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace

Result<std::filesystem::path> PosixConfigStorage::user_config_dir()
{
    // The XDG rule: a relative XDG_CONFIG_HOME is invalid and is ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config";
    }
    return make_error("neither XDG_CONFIG_HOME nor HOME names an absolute folder");
}

Result<void> PosixConfigStorage::write_synced(const std::filesystem::path& path, std::string_view text)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) {
        return make_error(errno_text(errno));
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return make_error(errno_text(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // Without this a crash right after the rename can leave an empty "config.json".
    if (::fsync(fd.get()) != 0) {
        return make_error(errno_text(errno));
    }
    return {};
}

Result<void> PosixConfigStorage::replace_synced(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return make_error(errno_text(errno));
    }
    // The rename itself lives in the folder; flush it too. The new file is already complete, so a
    // failure here is not worth failing the save over.
    const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) {
        (void)::fsync(dir.get());
    }
    return {};
}

}  // namespace varnel
