// SPDX-License-Identifier: MIT
#pragma once
// The log file of varnel.exe: a GUI program has no console, so the lines that go to stderr also
// go to %LOCALAPPDATA%\com.varnel.shell\logs\varnel.log. The file is bounded: past its size it
// becomes varnel.1.log (the one previous file kept, an older one dropped) and a new one begins.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace varnel::win {

class LogFile {
public:
    static constexpr std::uint64_t kDefaultLimitBytes = 1024U * 1024U;

    // Lines go to `folder`\varnel.log (the folder is made when missing).
    LogFile(std::wstring folder, std::uint64_t limit_bytes = kDefaultLimitBytes);

    // Any thread. Appends `line` as it is (with its line break), rotating first when the file
    // would pass its limit. Failures are dropped: there is nowhere left to report them.
    void write(std::string_view line) noexcept;

    const std::wstring& path() const { return path_; }
    const std::wstring& previous_path() const { return previous_; }

private:
    std::mutex mutex_;
    std::wstring folder_;
    std::wstring path_;
    std::wstring previous_;
    std::uint64_t limit_bytes_;
};

// %LOCALAPPDATA%\com.varnel.shell\logs
Result<std::wstring> log_folder();

}  // namespace varnel::win
