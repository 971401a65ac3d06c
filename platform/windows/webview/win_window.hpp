// SPDX-License-Identifier: MIT
#pragma once
// One Win32 top-level window of the window table, as the core's Window. It knows nothing of the
// webview inside it: the host attaches one through ContentHooks, so the window's styles, DPI
// scaling and click-through can be made and checked without WebView2.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/app_config.hpp"
#include "ports/window_system.hpp"
#include "util/result.hpp"

namespace varnel::win {

// The front-end's page background, #15171c: what an opaque window shows before its page paints.
struct Rgb {
    BYTE red;
    BYTE green;
    BYTE blue;
    constexpr COLORREF colorref() const
    {
        return red | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
    }
};
inline constexpr Rgb kFrontEndBackground{0x15, 0x17, 0x1c};

// What the window tells the view it holds. Each hook runs on the UI thread and may be empty.
struct ContentHooks {
    std::function<void(const RECT& client)> resized;  // the client area changed size (physical pixels)
    std::function<void()> focused;                    // the window took the keyboard focus
    // The window became visible on screen (shown and not minimised), or stopped being so.
    std::function<void(bool visible)> visibility;
    std::function<void()> moved;                      // the window moved on screen (or is being moved)
    std::function<void()> destroyed;                  // the window is going; the view must go too
};

class WinWindow : public Window {
public:
    // Creates the window hidden, at its logical size and position scaled by the DPI of the
    // monitor it lands on. `icon` may be null; the window does not own it.
    static Result<std::unique_ptr<WinWindow>> create(const WindowDefinition& definition, HICON icon);
    ~WinWindow() override;
    WinWindow(const WinWindow&) = delete;
    WinWindow& operator=(const WinWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    bool alive() const { return hwnd_ != nullptr; }
    void set_content_hooks(ContentHooks hooks) { hooks_ = std::move(hooks); }
    // While true the content paints the whole client area and the window fills nothing behind it;
    // while false an opaque window shows the front-end's background colour.
    void set_painted_by_content(bool painted) { painted_by_content_ = painted; }
    // Makes this the window that a second varnel.exe brings forward (shown, restored, in front).
    void mark_as_instance_main();

    const std::string& label() const override { return label_; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> set_focus() override;
    Result<void> close() override;
    Result<void> minimize() override;
    Result<void> toggle_maximize() override;
    Result<void> start_dragging() override;
    Result<void> set_ignore_cursor_events(bool ignore) override;
    Result<bool> is_visible() override;
    Result<bool> is_focused() override;
    Result<bool> is_maximized() override;
    Result<bool> is_minimized() override;
    Result<PhysicalPosition> outer_position() override;
    Result<PhysicalPosition> inner_position() override;
    Result<PhysicalSize> outer_size() override;
    Result<PhysicalSize> inner_size() override;
    Result<double> scale_factor() override;
    Result<std::string> title() override;
    void set_close_handler(std::function<CloseDecision()> handler) override { close_handler_ = std::move(handler); }

private:
    WinWindow(const WindowDefinition& definition);
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void place(const WindowDefinition& definition);

    std::string label_;
    HWND hwnd_ = nullptr;
    LogicalSize min_size_{};  // zero: none
    bool overlay_ = false;
    bool painted_by_content_ = false;
    bool ignores_cursor_ = false;
    std::function<CloseDecision()> close_handler_;
    ContentHooks hooks_;
};

// The styles a window of the table gets: a title bar and frame only where it is decorated, a tool
// window (no taskbar button) where it skips the taskbar, topmost where it stays on top; overlays
// are layered and never activated.
DWORD window_style(const WindowDefinition& definition);
DWORD window_ex_style(const WindowDefinition& definition);
// An overlay (no title bar: the feed, the AT-aim view) is layered from its creation, never takes
// the activation from the game, and is shown without activating it.
bool is_overlay(const WindowDefinition& definition);
// A decorated window keeps an opaque page; the overlays let what is below show through.
bool transparent_page(const WindowDefinition& definition);

// `logical` device-independent pixels at `dpi` (96 is 100 %).
int scale_to_dpi(int logical, UINT dpi);

// The shell's 32x32 window icon, drawn at start-up (a red rounded square with a white V). Caller
// destroys it with DestroyIcon.
HICON make_window_icon();

// The resource id of varnel.exe's application icon (resources/varnel.rc.in).
inline constexpr int kAppIconId = 1;
// The window icon: the program's application icon at the system's icon size, or, in a program
// without one (the tests), the drawn one. Caller destroys it with DestroyIcon.
HICON load_window_icon();

}  // namespace varnel::win
