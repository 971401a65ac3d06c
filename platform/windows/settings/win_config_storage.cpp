// SPDX-License-Identifier: MIT
#include "settings/win_config_storage.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <limits>
#include <memory>
#include <string>

#include "util/win_handle.hpp"
#include "util/win_text.hpp"

namespace varnel {

Result<std::filesystem::path> WinConfigStorage::user_config_dir()
{
    wchar_t* folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    // The buffer is the caller's to free even when the call fails.
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(folder, &CoTaskMemFree);
    if (FAILED(hr) || folder == nullptr || folder[0] == L'\0') {
        return make_error("no roaming application-data folder: " + win::error_text(static_cast<unsigned long>(hr)));
    }
    return std::filesystem::path(folder);
}

namespace {

Result<std::string> random_suffix()
{
    unsigned char bytes[6];
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        return make_error("no random numbers: " + win::error_text(static_cast<unsigned long>(status)));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

Result<void> write_all(HANDLE file, std::string_view text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const DWORD chunk = left > std::numeric_limits<DWORD>::max() / 2 ? std::numeric_limits<DWORD>::max() / 2
                                                                          : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            return make_error(win::last_error_text());
        }
        data += written;
        left -= written;
    }
    // Without this a crash right after the rename can leave an empty "config.json".
    if (!FlushFileBuffers(file)) {
        return make_error(win::last_error_text());
    }
    return {};
}

}  // namespace

Result<std::filesystem::path> WinConfigStorage::write_temp_synced(const std::filesystem::path& target,
                                                                  std::string_view text)
{
    // A fixed temporary name could be planted in the folder ahead of the save; a name nobody can
    // guess, created only when nothing is there yet, leaves nothing to plant.
    std::filesystem::path path;
    win::Handle file;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        auto suffix = random_suffix();
        if (!suffix) {
            return make_error(suffix.error());
        }
        path = target;
        path += "." + *suffix + ".tmp";
        file = win::Handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file && GetLastError() != ERROR_FILE_EXISTS) {
            return make_error(win::last_error_text());
        }
    }
    if (!file) {
        return make_error(win::error_text(ERROR_FILE_EXISTS));
    }
    auto written = write_all(file.get(), text);
    file = win::Handle();
    if (!written) {
        DeleteFileW(path.c_str());
        return make_error(written.error());
    }
    return path;
}

Result<void> WinConfigStorage::replace_synced(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // One step that replaces the old file, and returns only once the rename is on disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return make_error(win::last_error_text());
    }
    return {};
}

void WinConfigStorage::discard(const std::filesystem::path& path) { DeleteFileW(path.c_str()); }

}  // namespace varnel
