// SPDX-License-Identifier: MIT
// Opens links with the desktop's default handler through xdg-open: the address is one argv
// element, no shell parses it, and the launcher is not waited for.

#include <glib.h>

#include <memory>

#include "shell_host.hpp"

namespace varnel {

namespace {

class XdgUrlOpener : public UrlOpener {
public:
    Result<void> open(const std::string& url) override
    {
        gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
        GError* error = nullptr;
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the launcher itself, so no zombie is left.
        const gboolean started = g_spawn_async(nullptr, argv, nullptr,
                                               static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                                               nullptr, nullptr, nullptr, &error);
        if (!started) {
            std::string message = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            return make_error(message);
        }
        return {};
    }
};

}  // namespace

std::unique_ptr<UrlOpener> make_url_opener()
{
    return std::make_unique<XdgUrlOpener>();
}

}  // namespace varnel
