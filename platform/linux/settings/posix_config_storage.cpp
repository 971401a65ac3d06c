// SPDX-License-Identifier: MIT
#include "settings/posix_config_storage.hpp"

#include <fcntl.h>
#include <sys/random.h>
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

Result<std::string> random_suffix()
{
    unsigned char bytes[6];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return make_error(errno_text(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

Result<void> write_all(int fd, std::string_view text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return make_error(errno_text(errno));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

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

Result<std::filesystem::path> PosixConfigStorage::write_temp_synced(const std::filesystem::path& target,
                                                                     std::string_view text)
{
    // A fixed temporary name could be planted as a link to any file of the user's, and the save
    // would overwrite that file. A name nobody can guess, opened only if it does not exist yet and
    // is not a link, leaves nothing to plant.
    std::filesystem::path path;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        auto suffix = random_suffix();
        if (!suffix) {
            return make_error(suffix.error());
        }
        path = target;
        path += "." + *suffix + ".tmp";
        raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (raw < 0 && errno != EEXIST) {
            return make_error(errno_text(errno));
        }
    }
    if (raw < 0) {
        return make_error(errno_text(EEXIST));
    }
    Fd fd(raw);
    auto written = write_all(fd.get(), text);
    // Without the fsync a crash right after the rename can leave an empty "config.json".
    if (written && ::fsync(fd.get()) != 0) {
        written = make_error(errno_text(errno));
    }
    if (!written) {
        ::unlink(path.c_str());
        return make_error(written.error());
    }
    return path;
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

void PosixConfigStorage::discard(const std::filesystem::path& path)
{
    ::unlink(path.c_str());
}

}  // namespace varnel
