// SPDX-License-Identifier: MIT
// Start-up: the task runtime, the windows, the features, the command table, then the UI loop.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <asio/thread_pool.hpp>

#include "bridge/bridge.hpp"
#include "bridge/framework_ops.hpp"
#include "features/crcon_feature.hpp"
#include "features/hud_feature.hpp"
#include "features/input_feature.hpp"
#include "features/settings_commands.hpp"
#include "native_ui/native_ui.hpp"
#include "platform.hpp"
#include "run_shell.hpp"
#include "shell/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/open_url.hpp"
#include "shell/setup.hpp"
#include "shell_host.hpp"
#include "util/log.hpp"

namespace {

// The line on stderr (and wherever the OS's start-up sent log lines as well), then status 1.
[[noreturn]] void fatal(const std::string& message)
{
    varnel::fatal_error(message);
}

// Workers for tasks; a separate pool for blocking work (recognition) so that a slow reading never
// holds up a command, and one for HTTP so that a slow server never holds up a reading. Four
// proxy requests run at once at most; the rest serve the live feed's poll and probes.
constexpr int kWorkerThreads = 2;
constexpr int kBlockingThreads = 4;
constexpr int kHttpThreads = 6;

}  // namespace

int varnel::run_shell()
{
    using namespace varnel;
    try {
        const auto frontend = parse_frontend_origin(VARNEL_FRONTEND_ORIGIN);
        if (!frontend) {
            fatal(frontend.error());
        }
        asio::thread_pool workers(kWorkerThreads);
        asio::thread_pool blocking(kBlockingThreads);
        asio::thread_pool http(kHttpThreads);
        const std::unique_ptr<Platform> platform = make_platform();
        auto host = platform->make_shell_host(*frontend);
        auto opener = platform->make_url_opener();
        EventBus events(*host);
        AppHandle app(std::make_shared<const AppContext>(
            AppContext{workers.get_executor(), blocking.get_executor(), http.get_executor(), *host, *host, events}));

        InputFeature input(app, *platform);
        CrconFeature crcon(app, *platform);
        HudFeature hud(app, *platform);

        CommandTable commands;
        crcon.add_commands(commands);
        input.add_commands(commands);
        hud.add_commands(commands);
        add_open_url_command(commands, *opener);
        add_settings_commands(commands, *platform);

        // Images, menus and tray icons: each page's go when the page goes.
        NativeUi native_ui(*host, host->image_decoder(), host->menu_presenter(), host->tray_host(),
                           [&host](std::string_view window, std::string_view event, const Json& payload) {
                               host->deliver_to(window, event, to_page_text(payload));
                           });
        host->set_page_gone_handler([&native_ui](std::string_view window) { native_ui.page_gone(window); });
        add_framework_ops(commands, *host);
        native_ui.add_ops(commands);

        Bridge bridge(commands, app);
        host->set_new_window_handler([&opener](const std::string& url) { return open_in_browser(*opener, url); });
        host->create_windows([&bridge](std::string_view window, std::string_view message, auto reply) {
            bridge.handle(window, message, [reply = std::move(reply)](CommandResult result) {
                if (result) {
                    reply(to_page_text(*result));
                } else {
                    reply(make_error(result.error()));
                }
            });
        });

        auto red_mil_requests = std::make_shared<NotifyChannel>();
        const SetupSteps steps{
            .register_shortcuts = [&input] { return input.register_shortcuts(); },
            .start_at_aim_watcher = [&input] { input.start_at_aim_watcher(); },
            .listen_at_set_enabled = [&input] { input.listen_at_set_enabled(); },
            .start_keyboard_listener = [&input, red_mil_requests] { input.start_numpad_listener(red_mil_requests); },
            .start_red_mil_task = [&hud, red_mil_requests] { hud.start_request_task(red_mil_requests); },
            .listen_crcon_requests = [&crcon] { crcon.listen_requests(); },
        };
        const int code = host->run([&] {
            try {
                if (auto done = run_setup(*host, app, steps); !done) {
                    fatal(done.error());
                }
            } catch (const std::exception& e) {
                fatal(e.what());
            }
        });
        // Threads and tasks end with the process; nothing is joined or saved.
        std::fflush(nullptr);
        std::_Exit(code);
    } catch (const std::exception& e) {
        fatal(e.what());
    }
}
