// SPDX-License-Identifier: MIT
#pragma once
// Tray icons on Windows: Shell_NotifyIconW, version 4, each icon known by the id it has on one
// hidden window of ours (no GUID: a GUID ties an icon to the program's path). The window hears the
// icons' clicks and the "TaskbarCreated" broadcast, after which the icons are added again (Explorer
// restarted). It is a top-level window, not a message-only one: broadcasts skip those.

#include <windows.h>

#include <functional>
#include <memory>

#include "ports/native_ui.hpp"

namespace varnel::win {

class TrayWindow;

class WinTrayHost final : public TrayHost {
public:
    using Post = std::function<void(std::function<void()>)>;  // runs work later on the UI thread

    explicit WinTrayHost(Post post);
    // Takes every icon still shown out of the tray: none outlives the program.
    ~WinTrayHost() override;
    WinTrayHost(const WinTrayHost&) = delete;
    WinTrayHost& operator=(const WinTrayHost&) = delete;

    Result<std::unique_ptr<TrayIcon>> create(const TrayView& view, TrayCallbacks callbacks) override;

    // The window the icons report to (null before the first icon); for tests.
    HWND window() const;

private:
    Post post_;
    std::shared_ptr<TrayWindow> window_;
};

// What a version-4 tray callback message means: the event is the low word of lparam, the icon's
// id its high word, and the screen point where it happened is packed in wparam.
struct TrayNotification {
    UINT event = 0;
    UINT id = 0;
    POINT at{};
};
TrayNotification read_tray_notification(WPARAM wparam, LPARAM lparam);

// The message our tray window gets for its icons.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 0x54;

}  // namespace varnel::win
