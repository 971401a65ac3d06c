// SPDX-License-Identifier: MIT
#include "native_ui/win_tray_icons.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "native_ui/wic_images.hpp"
#include "native_ui/win_menus.hpp"
#include "util/guard.hpp"
#include "util/log.hpp"
#include "util/win_text.hpp"
#include "webview/win_window.hpp"

namespace varnel::win {

class WinTrayIcon;

// The hidden window every icon reports to, shared by the host and its icons: an icon that
// outlives the host finds it closed and does nothing.
class TrayWindow {
public:
    explicit TrayWindow(WinTrayHost::Post post);
    ~TrayWindow();
    TrayWindow(const TrayWindow&) = delete;
    TrayWindow& operator=(const TrayWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    const WinTrayHost::Post& post() const { return post_; }
    UINT take_id() { return next_id_++; }
    void enlist(UINT id, WinTrayIcon* icon) { icons_[id] = icon; }
    void forget(UINT id) { icons_.erase(id); }
    // Every icon leaves the tray, and the window goes.
    void close();

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    WinTrayHost::Post post_;
    HWND hwnd_ = nullptr;
    UINT taskbar_created_ = 0;
    UINT next_id_ = 1;
    std::map<UINT, WinTrayIcon*> icons_;
};

class WinTrayIcon final : public TrayIcon {
public:
    WinTrayIcon(std::shared_ptr<TrayWindow> window, const TrayView& view, TrayCallbacks callbacks)
        : window_(std::move(window)), id_(window_->take_id()), view_(view), callbacks_(std::move(callbacks))
    {
        window_->enlist(id_, this);
        icon_ = make_icon();
        add();
    }

    ~WinTrayIcon() override
    {
        withdraw();
        window_->forget(id_);
        if (icon_ != nullptr) {
            DestroyIcon(icon_);
        }
    }

    WinTrayIcon(const WinTrayIcon&) = delete;
    WinTrayIcon& operator=(const WinTrayIcon&) = delete;

    void update(const TrayView& view) override
    {
        const bool new_icon = view.icon != view_.icon;
        view_ = view;
        HICON old = nullptr;
        if (new_icon) {
            old = std::exchange(icon_, make_icon());
        }
        if (added_) {
            NOTIFYICONDATAW data = notify_data();
            if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
                log_error("tray icon " + view_.id + ": cannot be changed: " + last_error_text());
            }
        }
        if (old != nullptr) {
            DestroyIcon(old);
        }
    }

    // Into the tray (again, after Explorer restarted).
    void add()
    {
        if (window_->hwnd() == nullptr) {
            return;
        }
        NOTIFYICONDATAW data = notify_data();
        added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (!added_) {
            // No taskbar yet: "TaskbarCreated" brings the icon in once there is one.
            log_error("tray icon " + view_.id + ": no tray to show it in yet");
            return;
        }
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
    }

    void withdraw()
    {
        if (added_ && window_->hwnd() != nullptr) {
            NOTIFYICONDATAW data{};
            data.cbSize = sizeof(data);
            data.hWnd = window_->hwnd();
            data.uID = id_;
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        added_ = false;
    }

    // A click on the icon (or a key on it), as the tray reported it. Runs on the UI thread from the
    // window's procedure; what the core does with it runs later, from the queue.
    void notified(const TrayNotification& note)
    {
        const auto click = [post = window_->post(), on_click = callbacks_.on_click, at = note.at](TrayButton button) {
            if (on_click) {
                post([on_click, button, at] { on_click(button, at.x, at.y); });
            }
        };
        switch (note.event) {
        case WM_LBUTTONUP:
        case NIN_KEYSELECT:
            click(TrayButton::left);
            if (view_.menu_on_left_click && view_.menu) {
                show_menu(note.at);  // the icon may be gone once it returns
            }
            break;
        case WM_MBUTTONUP:
            click(TrayButton::middle);
            break;
        case WM_CONTEXTMENU:
            show_menu(note.at);
            break;
        default:
            break;
        }
    }

private:
    void show_menu(POINT at);

    HICON make_icon() const
    {
        if (view_.icon) {
            if (HICON icon = icon_from_rgba(*view_.icon, GetSystemMetrics(SM_CXSMICON))) {
                return icon;
            }
        }
        return load_window_icon();
    }

    NOTIFYICONDATAW notify_data() const
    {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_->hwnd();
        data.uID = id_;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE;
        data.uCallbackMessage = kTrayCallbackMessage;
        data.hIcon = icon_;
        // The tooltip, or the title where there is none; cut to what the tray holds.
        const std::wstring tip = to_wide(view_.tooltip.empty() ? view_.title : view_.tooltip);
        wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
        data.dwState = view_.visible ? 0 : NIS_HIDDEN;
        data.dwStateMask = NIS_HIDDEN;
        return data;
    }

    std::shared_ptr<TrayWindow> window_;
    UINT id_ = 0;
    TrayView view_;
    TrayCallbacks callbacks_;
    HICON icon_ = nullptr;
    bool added_ = false;
};

void WinTrayIcon::show_menu(POINT at)
{
    if (!view_.menu) {
        return;
    }
    auto menu = BuiltMenu::build(*view_.menu, BuiltMenu::Kind::popup, GetSystemMetrics(SM_CXSMICON));
    if (!menu) {
        log_error("tray icon " + view_.id + ": " + menu.error());
        return;
    }
    // Copies: while the menu is open, the page may take this icon away.
    const auto post = window_->post();
    const auto on_menu_activate = callbacks_.on_menu_activate;
    const UINT chosen = track_popup(window_->hwnd(), *menu, at);
    if (const auto node = menu->node(chosen); node && on_menu_activate) {
        post([on_menu_activate, node = *node] { on_menu_activate(node); });
    }
}

TrayNotification read_tray_notification(WPARAM wparam, LPARAM lparam)
{
    return TrayNotification{LOWORD(lparam), HIWORD(lparam), POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)}};
}

namespace {

constexpr const wchar_t* kClassName = L"VarnelTrayWindow";

}  // namespace

TrayWindow::TrayWindow(WinTrayHost::Post post) : post_(std::move(post))
{
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &TrayWindow::window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc);
    }();
    if (atom == 0) {
        throw std::runtime_error("cannot register the tray window's class: " + last_error_text());
    }
    // Never shown; a tool window, so that it has no taskbar button when made foreground for a menu.
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) {
        throw std::runtime_error("cannot create the tray window: " + last_error_text());
    }
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    // Explorer runs unelevated: its broadcast must still reach an elevated shell.
    if (taskbar_created_ != 0) {
        ChangeWindowMessageFilterEx(hwnd_, taskbar_created_, MSGFLT_ALLOW, nullptr);
    }
}

TrayWindow::~TrayWindow()
{
    close();
}

void TrayWindow::close()
{
    // Over a copy: the map is the icons' to change.
    const auto icons = icons_;
    for (const auto& [id, icon] : icons) {
        icon->withdraw();
    }
    if (hwnd_ != nullptr) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(std::exchange(hwnd_, nullptr));
    }
}

LRESULT CALLBACK TrayWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* self = reinterpret_cast<TrayWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr || self->hwnd_ != hwnd) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    // Called from user32: nothing may unwind through it.
    LRESULT result = 0;
    if (!guarded("tray icons", [&] { result = self->handle(message, wparam, lparam); })) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return result;
}

LRESULT TrayWindow::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == kTrayCallbackMessage) {
        const TrayNotification note = read_tray_notification(wparam, lparam);
        if (const auto it = icons_.find(note.id); it != icons_.end()) {
            it->second->notified(note);
        }
        return 0;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        // A new taskbar knows none of our icons.
        const auto icons = icons_;
        for (const auto& [id, icon] : icons) {
            icon->withdraw();
            icon->add();
        }
        return 0;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

WinTrayHost::WinTrayHost(Post post) : post_(std::move(post)) {}

WinTrayHost::~WinTrayHost()
{
    if (window_) {
        window_->close();
    }
}

HWND WinTrayHost::window() const
{
    return window_ ? window_->hwnd() : nullptr;
}

Result<std::unique_ptr<TrayIcon>> WinTrayHost::create(const TrayView& view, TrayCallbacks callbacks)
{
    if (!window_) {
        try {
            window_ = std::make_shared<TrayWindow>(post_);
        } catch (const std::exception& e) {
            return make_error(e.what());
        }
    }
    if (window_->hwnd() == nullptr) {
        return make_error("the tray is closed");
    }
    return std::unique_ptr<TrayIcon>(std::make_unique<WinTrayIcon>(window_, view, std::move(callbacks)));
}

}  // namespace varnel::win
