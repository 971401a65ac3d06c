// SPDX-License-Identifier: MIT
#include "shell/win_log_file.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <utility>

#include "util/win_handle.hpp"
#include "util/win_text.hpp"

namespace varnel::win {

// Appends log lines to a size-bounded file and works out the folder it lives in. Each write takes
// the mutex, checks the size on disk, rotates if needed, then opens, appends and closes, so no
// file handle is kept between calls. Start-up passes the folder from log_folder to the
// constructor, which derives both file paths from it.
LogFile::LogFile(std::wstring folder, std::uint64_t limit_bytes)
    : folder_(std::move(folder)), path_(folder_ + L"\\varnel.log"), previous_(folder_ + L"\\varnel.1.log"),
      limit_bytes_(limit_bytes)
{
}

void LogFile::write(std::string_view line) noexcept
{
    try {
        const std::lock_guard lock(mutex_);
        SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);  // fails harmlessly when it exists
        WIN32_FILE_ATTRIBUTE_DATA attributes{};
        if (GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &attributes)) {
            const std::uint64_t size =
                (static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
            // With a limit of 1048576, a 1048500-byte file and a 100-byte line give 1048600, so
            // the file rotates first. An empty file is never rotated, so a line longer than the
            // limit is still written.
            if (size > 0 && size + line.size() > limit_bytes_) {
                MoveFileExW(path_.c_str(), previous_.c_str(), MOVEFILE_REPLACE_EXISTING);
            }
        }
        // Shared for reading and deleting: the user may open or remove the log while we run.
        constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        // FILE_APPEND_DATA without FILE_WRITE_DATA puts each write at the end of the file;
        // OPEN_ALWAYS creates it after a rotation.
        const Handle file(CreateFileW(path_.c_str(), FILE_APPEND_DATA, kShare, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return;
        }
        DWORD written = 0;
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } catch (...) {
        // Out of memory: the line is lost.
    }
}

Result<std::wstring> log_folder()
{
    PWSTR base = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
    // Taken over before the check, because the buffer must be freed even when the call fails.
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(base, &CoTaskMemFree);
    if (FAILED(hr) || base == nullptr) {
        return make_error("cannot find the local application data folder (" +
                          error_text(static_cast<unsigned long>(hr)) + ")");
    }
    return std::wstring(base) + L"\\com.varnel.shell\\logs";
}

}  // namespace varnel::win
