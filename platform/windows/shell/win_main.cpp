// SPDX-License-Identifier: MIT
// varnel.exe: the shell's entry on Windows. Log lines go to a log file as well as stderr, and
// every fatal error shows a message box (the player has no console). A second copy in the same
// session brings the running one forward and ends. Start-up checks what the windows need before
// anything else runs; a failure ends the process with status 1. Then the shell runs as on every
// OS.

#include <windows.h>

#include <optional>
#include <string>

#include "shell/app_config.hpp"
#include "run_shell.hpp"
#include "shell/win_fatal.hpp"
#include "shell/win_log_file.hpp"
#include "shell/win_single_instance.hpp"
#include "util/log.hpp"
#include "webview/webview2_loader.hpp"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/)
{
    // Sizes are logical pixels scaled by each monitor's DPI, so the process must say it can (the
    // manifest says so too; this covers a copy run without it).
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

    static std::optional<varnel::win::LogFile> log_file;
    if (const auto folder = varnel::win::log_folder()) {
        log_file.emplace(*folder);
        varnel::set_log_mirror([](std::string_view line) { log_file->write(line); });
    }
    varnel::win::show_fatal_errors_in_message_boxes();

    // Held until the process ends.
    static const varnel::win::InstanceClaim instance;
    if (!instance.first()) {
        const bool found = varnel::win::bring_first_instance_forward();
        varnel::log_error(found ? "already running: the running copy was brought forward"
                                : "already running (its window was not found)");
        return 1;  // as when the shortcuts are taken
    }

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
