// SPDX-License-Identifier: MIT
#include "webview/win_window.hpp"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cstdlib>

#include "shell/win_single_instance.hpp"
#include "util/guard.hpp"
#include "util/win_text.hpp"

namespace varnel::win {

namespace {

constexpr const wchar_t* kClassName = L"VarnelWindow";
constexpr const wchar_t* kOpaqueClassName = L"VarnelOpaqueWindow";
constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

Error gone()
{
    return make_error("window has been destroyed");
}

ATOM register_class(const wchar_t* name, HBRUSH background)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DefWindowProcW;  // replaced per window in create()
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc);
}

// The class of a window: an opaque page's window is filled with the front-end's background until
// its view paints (no white or garbage area at start-up); a transparent one is never filled
// behind its page.
Result<const wchar_t*> class_for(const WindowDefinition& definition)
{
    static const ATOM transparent = register_class(kClassName, nullptr);
    // The brush lives as long as the class, that is, the process.
    static const ATOM opaque = register_class(kOpaqueClassName, CreateSolidBrush(kFrontEndBackground.colorref()));
    const bool is_transparent = transparent_page(definition);
    if ((is_transparent ? transparent : opaque) == 0) {
        return make_error("cannot register the window class: " + last_error_text());
    }
    return is_transparent ? kClassName : kOpaqueClassName;
}

UINT monitor_dpi(HMONITOR monitor)
{
    UINT x = kDefaultDpi;
    UINT y = kDefaultDpi;
    if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) {
        return kDefaultDpi;
    }
    return x;
}

}  // namespace

int scale_to_dpi(int logical, UINT dpi)
{
    return MulDiv(logical, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
}

DWORD window_style(const WindowDefinition& definition)
{
    if (!definition.decorations) {
        return WS_POPUP | WS_CLIPCHILDREN;
    }
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!definition.resizable) {
        style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    }
    return style;
}

DWORD window_ex_style(const WindowDefinition& definition)
{
    DWORD style = 0;
    if (definition.always_on_top) {
        style |= WS_EX_TOPMOST;
    }
    // A tool window has no taskbar button and stays out of Alt+Tab.
    style |= definition.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (!definition.focus_on_create || is_overlay(definition)) {
        style |= WS_EX_NOACTIVATE;
    }
    if (is_overlay(definition)) {
        // Layered from the start: click-through then only adds WS_EX_TRANSPARENT. Taking the
        // layering off and on again would make Windows rebuild the window's surface each time.
        style |= WS_EX_LAYERED;
    }
    return style;
}

bool is_overlay(const WindowDefinition& definition)
{
    return !definition.decorations;
}

bool transparent_page(const WindowDefinition& definition)
{
    return definition.transparent && !definition.decorations;
}

WinWindow::WinWindow(const WindowDefinition& definition)
    : label_(definition.label), overlay_(is_overlay(definition))
{
    if (definition.min_size) {
        min_size_ = *definition.min_size;
    }
}

Result<std::unique_ptr<WinWindow>> WinWindow::create(const WindowDefinition& definition, HICON icon)
{
    const auto class_name = class_for(definition);
    if (!class_name) {
        return make_error(class_name.error());
    }
    std::unique_ptr<WinWindow> window(new WinWindow(definition));
    const std::wstring title = to_wide(definition.title);
    HWND hwnd = CreateWindowExW(window_ex_style(definition), *class_name, title.c_str(), window_style(definition),
                                CW_USEDEFAULT, CW_USEDEFAULT, definition.inner_size.width, definition.inner_size.height,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) {
        return make_error("cannot create window " + window->label_ + ": " + last_error_text());
    }
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WinWindow::window_proc));
    if (icon != nullptr) {
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    if ((window_ex_style(definition) & WS_EX_LAYERED) != 0) {
        // Fully opaque layering: the window looks as it would unlayered.
        SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
    }
    if (transparent_page(definition)) {
        // Blur-behind over an empty region: the window's pixels keep their alpha when composed,
        // so the view's transparent background shows what is below, not black.
        HRGN region = CreateRectRgn(0, 0, -1, -1);
        DWM_BLURBEHIND blur{};
        blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
        blur.fEnable = TRUE;
        blur.hRgnBlur = region;
        DwmEnableBlurBehindWindow(hwnd, &blur);
        DeleteObject(region);
    }
    window->place(definition);
    return window;
}

WinWindow::~WinWindow()
{
    if (hwnd_ != nullptr) {
        HWND hwnd = hwnd_;
        hooks_ = {};
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        DestroyWindow(hwnd);
    }
}

void WinWindow::place(const WindowDefinition& definition)
{
    // The table is in logical pixels; the window goes where they fall on the monitor they name
    // (or the primary one, centred), scaled by that monitor's DPI.
    const POINT anchor = definition.position ? POINT{definition.position->x, definition.position->y} : POINT{0, 0};
    HMONITOR monitor = MonitorFromPoint(anchor, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    const UINT dpi = monitor_dpi(monitor);

    RECT frame{0, 0, scale_to_dpi(definition.inner_size.width, dpi), scale_to_dpi(definition.inner_size.height, dpi)};
    AdjustWindowRectExForDpi(&frame, window_style(definition), FALSE, window_ex_style(definition), dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int x = 0;
    int y = 0;
    if (definition.centered || !definition.position) {
        const RECT& work = info.rcWork;
        x = work.left + ((work.right - work.left) - width) / 2;
        y = work.top + ((work.bottom - work.top) - height) / 2;
    } else {
        const RECT& area = info.rcMonitor;
        x = area.left + scale_to_dpi(definition.position->x - area.left, dpi);
        y = area.top + scale_to_dpi(definition.position->y - area.top, dpi);
    }
    SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK WinWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* window = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr || window->hwnd_ != hwnd) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    // A window procedure is called from user32: nothing may unwind through it.
    LRESULT result = 0;
    if (!guarded("window " + window->label_, [&] { result = window->handle(message, wparam, lparam); })) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return result;
}

LRESULT WinWindow::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE: {
        if (!close_handler_) {
            break;  // DefWindowProc destroys the window
        }
        // A window that goes ahead with its close is only hidden: the process is about to end,
        // and keeping it keeps every lookup by label valid until then.
        const CloseDecision decision =
            guarded("close of " + label_, CloseDecision::cancel, [this] { return close_handler_(); });
        if (decision == CloseDecision::proceed) {
            ShowWindow(hwnd_, SW_HIDE);
        }
        return 0;
    }
    case WM_SHOWWINDOW:
        // Sent before the window changes; what it becomes is in wparam, not yet in IsWindowVisible.
        if (hooks_.visibility) {
            hooks_.visibility(wparam != FALSE && IsIconic(hwnd_) == FALSE);
        }
        break;  // DefWindowProc still has its part (owned pop-ups)
    case WM_SIZE:
        if (hooks_.visibility && (wparam == SIZE_MINIMIZED || wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED)) {
            hooks_.visibility(wparam != SIZE_MINIMIZED && IsWindowVisible(hwnd_) != FALSE);
        }
        if (hooks_.resized && wparam != SIZE_MINIMIZED) {
            RECT client{};
            GetClientRect(hwnd_, &client);
            hooks_.resized(client);
        }
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        // The view places its pop-ups (selects, tooltips) from where it last heard its window was.
        if (hooks_.moved) {
            hooks_.moved();
        }
        break;
    case WM_ERASEBKGND:
        if (painted_by_content_) {
            return 1;  // the view covers the client area: filling it first would only flicker
        }
        break;
    case WM_MOUSEACTIVATE:
        // A click on an overlay (or on the view inside it) leaves the game the active window.
        if (overlay_) {
            return MA_NOACTIVATE;
        }
        break;
    case WM_SETFOCUS:
        if (hooks_.focused) {
            hooks_.focused();
        }
        return 0;
    case WM_DPICHANGED: {
        // Windows suggests the same logical size on the new monitor.
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_GETMINMAXINFO:
        if (min_size_.width > 0 || min_size_.height > 0) {
            const UINT dpi = GetDpiForWindow(hwnd_);
            RECT frame{0, 0, scale_to_dpi(min_size_.width, dpi), scale_to_dpi(min_size_.height, dpi)};
            AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                                     static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
            return 0;
        }
        break;
    case WM_DESTROY: {
        RemovePropW(hwnd_, kInstanceMainProperty);
        auto hooks = std::move(hooks_);
        hooks_ = {};
        hwnd_ = nullptr;
        if (hooks.destroyed) {
            hooks.destroyed();
        }
        return 0;
    }
    default:
        if (message == bring_forward_message() && message != 0) {
            ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
            SetForegroundWindow(hwnd_);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void WinWindow::mark_as_instance_main()
{
    if (alive()) {
        SetPropW(hwnd_, kInstanceMainProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
    }
}

Result<void> WinWindow::show()
{
    if (!alive()) {
        return gone();
    }
    ShowWindow(hwnd_, (GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_NOACTIVATE) != 0 ? SW_SHOWNOACTIVATE : SW_SHOW);
    return {};
}

Result<void> WinWindow::hide()
{
    if (!alive()) {
        return gone();
    }
    ShowWindow(hwnd_, SW_HIDE);
    return {};
}

Result<void> WinWindow::set_focus()
{
    if (!alive()) {
        return gone();
    }
    if (!IsWindowVisible(hwnd_)) {
        ShowWindow(hwnd_, SW_SHOW);
    }
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    return {};
}

Result<void> WinWindow::close()
{
    if (!alive()) {
        return gone();
    }
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    return {};
}

Result<void> WinWindow::minimize()
{
    if (!alive()) {
        return gone();
    }
    ShowWindow(hwnd_, SW_MINIMIZE);
    return {};
}

Result<void> WinWindow::toggle_maximize()
{
    if (!alive()) {
        return gone();
    }
    ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
}

Result<void> WinWindow::start_dragging()
{
    if (!alive()) {
        return gone();
    }
    // As if the title bar had been pressed where the pointer is: Windows runs the move loop.
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    return {};
}

Result<void> WinWindow::set_ignore_cursor_events(bool ignore)
{
    if (!alive()) {
        return gone();
    }
    // A layered, transparent window lets every click and move fall through to what is below it.
    // Overlays are layered from their creation; another window becomes layered (fully opaque, so
    // it looks the same) the first time, and stays so.
    const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    if (ignore && (style & WS_EX_LAYERED) == 0) {
        SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, style | WS_EX_LAYERED);
        SetLayeredWindowAttributes(hwnd_, 0, 255, LWA_ALPHA);
    }
    const LONG_PTR layered = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    constexpr LONG_PTR kThrough = WS_EX_TRANSPARENT;
    const LONG_PTR wanted = ignore ? (layered | kThrough) : (layered & ~kThrough);
    if (wanted != layered) {
        SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, wanted);
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    ignores_cursor_ = ignore;
    return {};
}

Result<bool> WinWindow::is_visible()
{
    if (!alive()) {
        return gone();
    }
    return IsWindowVisible(hwnd_) != FALSE;
}

Result<bool> WinWindow::is_focused()
{
    if (!alive()) {
        return gone();
    }
    return GetForegroundWindow() == hwnd_;
}

Result<bool> WinWindow::is_maximized()
{
    if (!alive()) {
        return gone();
    }
    return IsZoomed(hwnd_) != FALSE;
}

Result<bool> WinWindow::is_minimized()
{
    if (!alive()) {
        return gone();
    }
    return IsIconic(hwnd_) != FALSE;
}

Result<PhysicalPosition> WinWindow::outer_position()
{
    if (!alive()) {
        return gone();
    }
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    return PhysicalPosition{frame.left, frame.top};
}

Result<PhysicalPosition> WinWindow::inner_position()
{
    if (!alive()) {
        return gone();
    }
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    return PhysicalPosition{origin.x, origin.y};
}

Result<PhysicalSize> WinWindow::outer_size()
{
    if (!alive()) {
        return gone();
    }
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, frame.right - frame.left)),
                        static_cast<std::uint32_t>(std::max(0L, frame.bottom - frame.top))};
}

Result<PhysicalSize> WinWindow::inner_size()
{
    if (!alive()) {
        return gone();
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, client.right)),
                        static_cast<std::uint32_t>(std::max(0L, client.bottom))};
}

Result<double> WinWindow::scale_factor()
{
    if (!alive()) {
        return gone();
    }
    return static_cast<double>(GetDpiForWindow(hwnd_)) / kDefaultDpi;
}

Result<std::string> WinWindow::title()
{
    if (!alive()) {
        return gone();
    }
    const int length = GetWindowTextLengthW(hwnd_);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return to_utf8(text);
}

HICON load_window_icon()
{
    auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON, 0,
                                               0, LR_DEFAULTSIZE));
    return icon != nullptr ? icon : make_window_icon();
}

HICON make_window_icon()
{
    constexpr int kSize = 32;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = kSize;
    header.bV5Height = -kSize;  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr || bits == nullptr) {
        return nullptr;
    }
    auto* pixels = static_cast<std::uint32_t*>(bits);
    constexpr int kRadius = 6;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Rounded corners: outside the corner circles stays clear.
            const int cx = std::clamp(x, kRadius, kSize - 1 - kRadius);
            const int cy = std::clamp(y, kRadius, kSize - 1 - kRadius);
            const bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius;
            // The V: two strokes from the top corners to the bottom middle, about 4 pixels wide.
            const int stem = (y >= 8 && y <= 25) ? ((y - 8) * 8) / 17 : -100;
            const bool on_v = stem >= 0 && (std::abs(x - (8 + stem)) <= 2 || std::abs(x - (24 - stem)) <= 2);
            pixels[y * kSize + x] = !inside ? 0u : on_v ? 0xFFFFFFFFu : 0xFFB81C1Cu;
        }
    }
    HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(color);
    DeleteObject(mask);
    return icon;
}

}  // namespace varnel::win
