// SPDX-License-Identifier: MIT
#pragma once
// Tray icons on Linux. Where a StatusNotifierWatcher is on the session bus (KDE, GNOME's
// AppIndicator extension, XFCE's and most other panels), each icon is a StatusNotifierItem with
// its menu exported over com.canonical.dbusmenu, both on a D-Bus connection of its own: closing
// that connection is how hosts learn that the icon is gone. Without a watcher the icon goes to an
// XEmbed tray (GtkStatusIcon); when a watcher appears or leaves later, the icon moves.
// pkg-config: gio-2.0, gtk+-3.0.

#include <memory>

#include <gio/gio.h>

#include "ports/native_ui.hpp"

namespace varnel {

class LinuxTrayHost : public TrayHost {
public:
    LinuxTrayHost();
    ~LinuxTrayHost() override;
    LinuxTrayHost(const LinuxTrayHost&) = delete;
    LinuxTrayHost& operator=(const LinuxTrayHost&) = delete;

    Result<std::unique_ptr<TrayIcon>> create(const TrayView& view, TrayCallbacks callbacks) override;

private:
    GDBusConnection* session_ = nullptr;  // null when there is no session bus
    bool looked_for_session_ = false;
    int next_serial_ = 1;
};

}  // namespace varnel
