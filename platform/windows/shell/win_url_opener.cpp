// SPDX-License-Identifier: MIT
// Opens links with the user's default handler through ShellExecuteW("open"). The core has already
// checked the address's prefix; the address is handed over as one string, and nothing waits for
// the launched program.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <memory>

#include "shell_host.hpp"
#include "util/win_text.hpp"

namespace varnel {

namespace {

class WinUrlOpener : public UrlOpener {
public:
    Result<void> open(const std::string& url) override
    {
        const std::wstring target = win::to_wide(url);
        const HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // A value above 32 means success; the rest are old-style error codes, mostly also in
        // GetLastError.
        const auto code = reinterpret_cast<std::intptr_t>(result);
        if (code <= 32) {
            const DWORD error = GetLastError();
            return make_error(error != 0 ? win::error_text(error) : "ShellExecute error " + std::to_string(code));
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<UrlOpener> make_url_opener() { return std::make_unique<WinUrlOpener>(); }

}  // namespace varnel
