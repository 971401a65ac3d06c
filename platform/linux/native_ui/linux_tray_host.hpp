// SPDX-License-Identifier: MIT
#pragma once
// Tray icons on Linux, and where each one goes. Where a StatusNotifierWatcher is on the session
// bus (KDE, GNOME's AppIndicator extension, XFCE's and most other panels), an icon is a
// StatusNotifierItem (SniItem); without one it goes to an XEmbed tray (XembedIcon); when a watcher
// appears or leaves later, or the item cannot be put on the bus, the icon moves. The session bus
// is reached without waiting on it: icons made before it answers show once it has.
// pkg-config: gio-2.0, gtk+-3.0.

#include <functional>
#include <memory>
#include <vector>

#include <gio/gio.h>

#include "ports/native_ui.hpp"
#include "ports/ui_thread.hpp"

namespace varnel {

class LinuxTrayHost : public TrayHost {
public:
    explicit LinuxTrayHost(UiThread& ui);
    ~LinuxTrayHost() override;
    LinuxTrayHost(const LinuxTrayHost&) = delete;
    LinuxTrayHost& operator=(const LinuxTrayHost&) = delete;

    Result<std::unique_ptr<TrayIcon>> create(const TrayView& view, TrayCallbacks callbacks) override;

    // Calls `fn` with the session bus (null: there is none) now if it is known, else once it is.
    void with_session(std::function<void(GDBusConnection*)> fn);

private:
    static void on_session(GObject* source, GAsyncResult* result, gpointer data);

    UiThread& ui_;
    std::shared_ptr<LinuxTrayHost*> alive_;
    GDBusConnection* session_ = nullptr;
    bool session_known_ = false;
    bool session_asked_ = false;
    std::vector<std::function<void(GDBusConnection*)>> waiting_;
    int next_serial_ = 1;
};

}  // namespace varnel
