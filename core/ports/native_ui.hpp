// SPDX-License-Identifier: MIT
#pragma once
// Images, menus and tray icons that pages create. The core keeps the model (what each menu holds,
// who owns what); the platform decodes image files and shows menus and tray icons. Every call
// here is made on the UI thread, and every callback into the core arrives there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace varnel {

// Straight (not premultiplied) RGBA, row by row, no padding: rgba.size() == width * height * 4.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    // PNG, ICO or JPEG bytes (the format is sniffed). Images wider or taller than `max_side`
    // are refused before their pixels are decoded.
    virtual Result<RgbaImage> decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) = 0;
};

enum class MenuEntryKind { item, check, separator, submenu };

// One entry of a menu as the platform shows it; `node` names it when it is activated.
struct MenuEntry {
    std::uint64_t node = 0;
    MenuEntryKind kind = MenuEntryKind::item;
    std::string text;
    bool enabled = true;
    bool checked = false;
    // Normalised form: modifiers from {Ctrl, Shift, Alt, Super} in that order, then one key,
    // joined by "+", e.g. "Ctrl+Shift+O", "F5", "Alt+Enter". Empty for none.
    std::string accelerator;
    std::shared_ptr<const RgbaImage> icon;
    std::vector<MenuEntry> children;  // submenus only
};

// Logical pixels relative to the top-left of a window's content.
struct MenuPoint {
    double x = 0;
    double y = 0;
};

class MenuPresenter {
public:
    // `window` is the label of the window whose menu or popup held the entry.
    using OnActivate = std::function<void(std::uint64_t node, std::string_view window)>;

    virtual ~MenuPresenter() = default;
    virtual void set_on_activate(OnActivate on_activate) = 0;
    // Pops the entries up over `window`, at `at` or at the mouse pointer.
    virtual Result<void> popup(std::string_view window, const std::vector<MenuEntry>& entries,
                               std::optional<MenuPoint> at) = 0;
    // A menu bar along the top of `window`, whose accelerators work while it has the focus;
    // nullopt takes the bar away.
    virtual Result<void> set_window_menu(std::string_view window, const std::optional<std::vector<MenuEntry>>& entries) = 0;
    // The standard edit items of the default menu: "undo", "redo", "cut", "copy", "paste",
    // "select-all", run in the page of `window`.
    virtual void run_edit_command(std::string_view window, std::string_view command) = 0;
};

// Everything a tray icon shows; the core hands over the whole of it on every change.
struct TrayView {
    std::string id;
    std::shared_ptr<const RgbaImage> icon;
    std::string title;
    std::string tooltip;
    std::optional<std::vector<MenuEntry>> menu;
    bool menu_on_left_click = true;
    bool visible = true;
    std::string temp_dir;  // where icon files go for hosts that want files; empty: a default
};

enum class TrayButton { left, middle };

struct TrayCallbacks {
    std::function<void(TrayButton button, std::int32_t x, std::int32_t y)> on_click;
    std::function<void(std::uint64_t node)> on_menu_activate;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;  // takes the icon out of the tray
    virtual void update(const TrayView& view) = 0;
};

class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual Result<std::unique_ptr<TrayIcon>> create(const TrayView& view, TrayCallbacks callbacks) = 0;
};

}  // namespace varnel
