// SPDX-License-Identifier: MIT
#pragma once
// A tray icon in an XEmbed tray (the freedesktop system tray), through GtkStatusIcon, which GTK 3
// still carries for exactly this: for desktops without a StatusNotifierWatcher.

#include <array>

#include <gtk/gtk.h>

#include "ports/native_ui.hpp"
#include "ports/ui_thread.hpp"

namespace varnel {

class XembedIcon {
public:
    XembedIcon(const TrayView& view, TrayCallbacks callbacks, UiThread& ui);
    ~XembedIcon();
    XembedIcon(const XembedIcon&) = delete;
    XembedIcon& operator=(const XembedIcon&) = delete;

    void update(const TrayView& view);

private:
    void popup_menu();
    void click(TrayButton button);

    GtkStatusIcon* icon_ = nullptr;
    std::array<gulong, 3> handlers_{};
    TrayView view_;
    TrayCallbacks callbacks_;
    UiThread& ui_;
};

}  // namespace varnel
