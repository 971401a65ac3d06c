// SPDX-License-Identifier: MIT
#include "features/settings_commands.hpp"

#include <memory>

#include "platform.hpp"
#include "settings/settings_file.hpp"

namespace varnel {

// Registers loading and saving of the app config as two commands that share one storage object,
// which their captured pointers keep alive after this function returns.
void add_settings_commands(CommandTable& table, Platform& platform)
{
    // Nothing is kept between calls but where the file lives.
    std::shared_ptr<ConfigStorage> storage = platform.make_config_storage();
    table.add_main("load_app_config", {}, [storage](const Json&) -> CommandResult {
        return SettingsFile(*storage).load();
    });
    table.add_main("save_app_config", {{"config", ArgType::any}}, [storage](const Json& args) -> CommandResult {
        // A failed save passes its error on; success has no value to give, so it answers JSON
        // null.
        if (auto saved = SettingsFile(*storage).save(args.at("config")); !saved) {
            return make_error(saved.error());
        }
        return Json(nullptr);
    });
}

}  // namespace varnel
