// SPDX-License-Identifier: MIT
#include "shell/open_url.hpp"

namespace varnel {

// Checks that an address is a web address and passes it to the opener. The command and direct
// callers share open_in_browser, so the prefix test comes before every opener call here, and the
// opener's own error text is kept behind a prefix.
bool is_openable_url(std::string_view url)
{
    return url.starts_with("https://") || url.starts_with("http://");
}

Result<void> open_in_browser(UrlOpener& opener, const std::string& url)
{
    if (!is_openable_url(url)) {
        return make_error("only http(s) URLs allowed");
    }
    if (auto opened = opener.open(url); !opened) {
        return make_error("open failed: " + opened.error());
    }
    return {};
}

CommandResult open_url(UrlOpener& opener, const Json& args)
{
    if (auto opened = open_in_browser(opener, args.at("url").get_ref<const std::string&>()); !opened) {
        return make_error(opened.error());
    }
    return Json(nullptr);
}

void add_open_url_command(CommandTable& table, UrlOpener& opener)
{
    // The handler keeps a reference, so the opener must outlive the table.
    table.add_main("open_url", {{"url", ArgType::string}}, [&opener](const Json& args) { return open_url(opener, args); });
}

}  // namespace varnel
