// SPDX-License-Identifier: MIT
// Opens links with the user's default handler through ShellExecuteExW("open"). The core has
// already checked the address's prefix; the address is handed over as one string, nothing waits
// for the launched program, and Windows shows no dialog of its own when it fails (the page gets
// the error instead). The shell host calls this from its UI queue, never from inside a WebView2
// event: ShellExecute may run a nested message loop, which WebView2's handlers do not allow.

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
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = target.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) {
            const DWORD error = GetLastError();
            // hInstApp holds an old-style code (32 or less) when GetLastError has nothing.
            const auto code = reinterpret_cast<std::intptr_t>(info.hInstApp);
            return make_error(error != 0 ? win::error_text(error) : "ShellExecute error " + std::to_string(code));
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<UrlOpener> make_url_opener() { return std::make_unique<WinUrlOpener>(); }

}  // namespace varnel
