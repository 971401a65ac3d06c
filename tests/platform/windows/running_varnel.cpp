// SPDX-License-Identifier: MIT
// Stands in for a running varnel.exe for the installer's tests: it holds the session's instance
// name and has the main window as the shell makes it, whose close ends the program (status 0),
// as the shell's main close does. Prints "ready" once both are in place.

#include <windows.h>

#include <cstdio>

#include "shell/app_config.hpp"
#include "shell/win_single_instance.hpp"
#include "webview/win_window.hpp"

int wmain()
{
    const varnel::win::InstanceClaim claim;
    if (!claim.first()) {
        std::fputs("another instance runs\n", stderr);
        return 2;
    }
    for (const auto& definition : varnel::window_definitions()) {
        if (definition.label != varnel::kMainLabel) {
            continue;
        }
        auto window = varnel::win::WinWindow::create(definition, nullptr);
        if (!window) {
            std::fprintf(stderr, "%s\n", window.error().c_str());
            return 2;
        }
        (*window)->set_close_handler([] {
            PostQuitMessage(0);
            return varnel::CloseDecision::proceed;
        });
        (void)(*window)->show();
        std::puts("ready");
        std::fflush(stdout);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return static_cast<int>(message.wParam);
    }
    return 2;
}
