// SPDX-License-Identifier: MIT
// varnel.exe: the shell's entry on Windows. Start-up checks what the windows need before anything
// else runs; a failure is reported on stderr (for scripts and tests) and in a message box (for the
// player, who has no console), and the process ends with status 1.

#include <windows.h>

#include <cstdio>
#include <string>

#include "app/app_config.hpp"
#include "util/win_text.hpp"
#include "webview/webview2_loader.hpp"

namespace {

[[noreturn]] void fatal(const std::string& message, const std::string& advice = {})
{
    std::fprintf(stderr, "varnel: fatal: %s\n", message.c_str());
    std::fflush(stderr);
    const std::wstring text = varnel::win::to_wide(advice.empty() ? message : message + "\n\n" + advice);
    MessageBoxW(nullptr, text.c_str(), L"Varnel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    std::exit(1);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/)
{
    // Sizes are logical pixels scaled by each monitor's DPI, so the process must say it can.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    const auto frontend = varnel::parse_frontend_origin(VARNEL_FRONTEND_ORIGIN);
    if (!frontend) {
        fatal(frontend.error());
    }
    const varnel::win::WebView2Loader loader;
    const auto runtime = loader.runtime_version();
    if (!runtime) {
        fatal(runtime.error(), "Varnel shows its windows with the Microsoft Edge WebView2 Runtime. Install the "
                               "Evergreen WebView2 Runtime from Microsoft (Windows 11 already has it), then start "
                               "Varnel again.");
    }
    fatal("the WebView2 windows are not part of this build yet (WebView2 Runtime " + *runtime + " found)");
}
