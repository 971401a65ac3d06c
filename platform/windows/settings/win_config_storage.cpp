// SPDX-License-Identifier: MIT
#include "settings/win_config_storage.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <limits>
#include <memory>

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

Result<void> WinConfigStorage::write_synced(const std::filesystem::path& path, std::string_view text)
{
    const win::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
    if (!file) {
        return make_error(win::last_error_text());
    }
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const DWORD chunk = left > std::numeric_limits<DWORD>::max() / 2 ? std::numeric_limits<DWORD>::max() / 2
                                                                          : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file.get(), data, chunk, &written, nullptr)) {
            return make_error(win::last_error_text());
        }
        data += written;
        left -= written;
    }
    // Without this a crash right after the rename can leave an empty "config.json".
    if (!FlushFileBuffers(file.get())) {
        return make_error(win::last_error_text());
    }
    return {};
}

Result<void> WinConfigStorage::replace_synced(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // One step that replaces the old file, and returns only once the rename is on disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return make_error(win::last_error_text());
    }
    return {};
}

}  // namespace varnel
