// SPDX-License-Identifier: MIT
// A stand-in for the game on Windows, built as "HLL-Win64-Shipping.exe": one top-level window,
// shown unless "--hidden" is given. Signals the named event given as its last argument once the
// window exists, then runs until it is ended.
//
// With "--hud VALUE" it draws the game's HUD in the band the shell reads (the right 30 % of the
// client area, from 78 % of its height, 8.5 % of it tall): the red VALUE with a smaller red MIL
// beside it and a white number further left, over a busy muted background, as the Linux fake game
// does with cairo. "--list VALUE" draws the HUD's list instead: white "VALUEMIL" at the right and
// a grey "950MIL" left of it, no red. "--size WxH" sets the client area (default 640x360, 1600x900
// with a HUD). GDI draws it, on WM_PAINT and for PrintWindow (WM_PRINTCLIENT).
//
// Usage: HLL-Win64-Shipping [--hidden] [--hud VALUE | --list VALUE] [--size WxH] EVENT_NAME

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <random>
#include <string>

namespace {

enum class HudKind { none, red_value, label_list };

struct Scene {
    HudKind kind = HudKind::none;
    std::wstring value;
};

Scene g_scene;

COLORREF muted(std::mt19937& random)
{
    std::uniform_int_distribution<int> grey(40, 180);
    const int g = grey(random);
    return RGB(g * 9 / 10, g, g * 8 / 10);
}

void fill(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Greens, browns and greys with scattered shapes: busy, never strongly red.
void draw_background(HDC dc, int width, int height)
{
    for (int y = 0; y < height; y += 4) {
        const int shade = 80 - 40 * y / std::max(1, height);
        fill(dc, RECT{0, y, width, std::min(height, y + 4)}, RGB(shade, shade + 12, shade - 10));
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x_of(0, width);
    std::uniform_int_distribution<int> y_of(0, height);
    std::uniform_int_distribution<int> size_of(3, std::max(4, height / 12));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    for (int i = 0; i < width * height / 1500 + 20; ++i) {
        HBRUSH brush = CreateSolidBrush(muted(random));
        HGDIOBJ old_brush = SelectObject(dc, brush);
        const int x = x_of(random);
        const int y = y_of(random);
        const int size = size_of(random);
        if (i % 2 == 0) {
            Ellipse(dc, x, y, x + size, y + size);
        } else {
            Rectangle(dc, x, y, x + size * 2, y + size / 2 + 1);
        }
        SelectObject(dc, old_brush);
        DeleteObject(brush);
    }
    SelectObject(dc, old_pen);
}

// Draws `text` with its right edge at `right`, vertically centred in the band, with a thin dark
// outline as game HUDs have; returns its left edge.
int draw_text_right(HDC dc, const std::wstring& text, int pixel_size, int right, int band_top, int band_height,
                    COLORREF colour)
{
    HFONT font = CreateFontW(-pixel_size, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, L"DejaVu Sans");
    HGDIOBJ old_font = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    const int left = right - extent.cx;
    const int top = band_top + (band_height - extent.cy) / 2;
    SetBkMode(dc, TRANSPARENT);
    BeginPath(dc);
    TextOutW(dc, left, top, text.c_str(), static_cast<int>(text.size()));
    EndPath(dc);
    HPEN pen = CreatePen(PS_SOLID, std::max(3, pixel_size / 9), RGB(0, 0, 0));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    StrokePath(dc);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SetTextColor(dc, colour);
    TextOutW(dc, left, top, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old_font);
    DeleteObject(font);
    return left;
}

void draw_hud(HDC dc, int width, int height)
{
    const int band_x = static_cast<int>(static_cast<float>(width) * 0.7f);
    const int band_y = static_cast<int>(static_cast<float>(height) * 0.78f);
    const int band_h = static_cast<int>(static_cast<float>(height) * 0.085f);
    const int band_w = width - band_x;
    const int size = static_cast<int>(band_h * 0.42);
    const int right = band_x + band_w - band_w * 6 / 100;
    switch (g_scene.kind) {
    case HudKind::red_value: {
        const COLORREF red = RGB(220, 40, 40);
        int left = draw_text_right(dc, L"MIL", size * 8 / 10, right, band_y, band_h, red);
        left = draw_text_right(dc, g_scene.value, size, left - size / 5, band_y, band_h, red);
        draw_text_right(dc, L"950", size * 8 / 10, left - size * 3 / 2, band_y, band_h, RGB(242, 242, 235));
        break;
    }
    case HudKind::label_list: {
        const int left =
            draw_text_right(dc, g_scene.value + L"MIL", size * 8 / 10, right, band_y, band_h, RGB(242, 242, 235));
        draw_text_right(dc, L"950MIL", size * 8 / 10, left - size, band_y, band_h, RGB(204, 204, 199));
        break;
    }
    case HudKind::none: break;
    }
}

void draw_scene(HWND window, HDC dc)
{
    RECT client{};
    GetClientRect(window, &client);
    if (g_scene.kind == HudKind::none) {
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        return;
    }
    draw_background(dc, client.right, client.bottom);
    draw_hud(dc, client.right, client.bottom);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        draw_scene(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT: draw_scene(window, reinterpret_cast<HDC>(wparam)); return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        return 2;
    }
    bool hidden = false;
    int width = 640;
    int height = 360;
    bool sized = false;
    for (int i = 1; i < argc - 1; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--hidden") {
            hidden = true;
        } else if ((option == L"--hud" || option == L"--list") && i + 1 < argc - 1) {
            g_scene.kind = option == L"--hud" ? HudKind::red_value : HudKind::label_list;
            g_scene.value = argv[++i];
        } else if (option == L"--size" && i + 1 < argc - 1 && std::swscanf(argv[++i], L"%dx%d", &width, &height) == 2) {
            sized = true;
        } else {
            return 2;
        }
    }
    if (g_scene.kind != HudKind::none && !sized) {
        width = 1600;
        height = 900;
    }
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VarnelFakeGame";
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&window_class);
    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT frame{0, 0, width, height};
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = CreateWindowExW(0, L"VarnelFakeGame", L"fake game", style, 0, 0, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    if (!hidden) {
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
    }
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[argc - 1]);
    if (ready != nullptr) {
        SetEvent(ready);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
