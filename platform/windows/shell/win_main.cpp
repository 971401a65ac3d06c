// SPDX-License-Identifier: MIT
// varnel.exe: the shell's entry on Windows. Start-up checks what the windows need before anything
// else runs; a failure is reported on stderr (for scripts and tests) and in a message box (for the
// player, who has no console), and the process ends with status 1. Then the shell runs as on
// every OS.

#include <windows.h>

#include <string>

#include "shell/app_config.hpp"
#include "run_shell.hpp"
#include "shell/win_fatal.hpp"
#include "webview/webview2_loader.hpp"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/)
{
    // Sizes are logical pixels scaled by each monitor's DPI, so the process must say it can.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    const auto frontend = varnel::parse_frontend_origin(VARNEL_FRONTEND_ORIGIN);
    if (!frontend) {
        varnel::win::fatal_with_message_box(frontend.error());
    }
    {
        const varnel::win::WebView2Loader loader;
        if (const auto runtime = loader.runtime_version(); !runtime) {
            varnel::win::fatal_with_message_box(runtime.error(), varnel::win::kWebView2RuntimeAdvice);
        }
    }
    return varnel::run_shell();
}
