// SPDX-License-Identifier: MIT
// A page's message through the bridge's dispatch, with the shell's page-facing commands on a fake
// application: the first byte picks the calling window, the rest is the message text. The reply
// is encoded the way the host sends it back to the page.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/post.hpp>

#include "bridge/bridge.hpp"
#include "bridge/framework_ops.hpp"
#include "fakes/fake_app.hpp"
#include "fuzz_support.hpp"
#include "live_feed/live_feed.hpp"
#include "live_feed/live_feed_service.hpp"
#include "settings/settings_file.hpp"
#include "shell/open_url.hpp"

namespace {

using namespace varnel;

class NoOpener : public UrlOpener {
public:
    Result<void> open(const std::string&) override { return {}; }
};

// Every request fails at once: the commands' own paths run, nothing waits on a network.
class RefusingHttpClient : public HttpClient {
public:
    Result<HttpReply> get(const std::string&, BodyRead) override { return make_error("Could not connect to server"); }
};

struct World {
    World()
    {
        for (const char* label : {"main", "feed", "at-aim"}) {
            app.windows.add(label);
        }
        add_live_feed_commands(commands, std::make_shared<LiveFeed>(std::make_unique<RefusingHttpClient>()),
                               app.handle());
        add_open_url_command(commands, opener);
        add_framework_ops(commands, app.windows);
        commands.add_main("load_app_config", {}, [this](const Json&) -> CommandResult {
            return SettingsFile(storage).load();
        });
        commands.add_main("save_app_config", {{"config", ArgType::any}}, [this](const Json& args) -> CommandResult {
            if (auto saved = SettingsFile(storage).save(args.at("config")); !saved) {
                return make_error(saved.error());
            }
            return Json(nullptr);
        });
    }

    testing::FakeApp app;
    CommandTable commands;
    NoOpener opener;
    fuzzing::FolderStorage storage{fuzzing::scratch_folder("bridge")};
    Bridge bridge{commands, app.handle()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World world;
    if (size == 0) {
        return 0;
    }
    static constexpr const char* kWindows[] = {"main", "feed", "at-aim"};
    const std::string_view window = kWindows[data[0] % 3];
    const std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::optional<CommandResult> reply;
    asio::post(world.app.io(), [&] { world.bridge.handle(window, message, [&](CommandResult r) { reply.emplace(r); }); });
    if (!world.app.run_until([&] { return reply.has_value(); }, std::chrono::milliseconds(2000))) {
        __builtin_trap();  // every message is answered, and quickly
    }
    const std::string envelope = *reply ? R"({"ok":true,"value":)" + (*reply)->dump() + "}"
                                        : Json{{"ok", false}, {"error", reply->error()}}.dump();
    (void)envelope;
    world.app.pages.clear();
    return 0;
}
