// SPDX-License-Identifier: MIT
#pragma once
// Menus on Windows: pop-up menus over a window, menu bars in windows (with their accelerators),
// and the pop-up menu of a tray icon. Everything here runs on the UI thread.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/native_ui.hpp"

namespace varnel::win {

// A Win32 menu made from the core's entries: the HMENU, the bitmaps its items show (which must
// outlive it), which command id stands for which node, and the accelerators of its enabled items.
class BuiltMenu {
public:
    enum class Kind { unknown, popup, bar };

    // `icon_size`: the side of item icons in physical pixels.
    static Result<BuiltMenu> build(const std::vector<MenuEntry>& entries, Kind kind, int icon_size);

    BuiltMenu() = default;
    ~BuiltMenu();
    BuiltMenu(BuiltMenu&& other) noexcept;
    BuiltMenu& operator=(BuiltMenu&& other) noexcept;
    BuiltMenu(const BuiltMenu&) = delete;
    BuiltMenu& operator=(const BuiltMenu&) = delete;

    HMENU handle() const { return menu_; }
    // The node of command `id` (menu and accelerator commands are numbered from 1).
    std::optional<std::uint64_t> node(UINT id) const;
    // For the accelerator table: enabled items (under enabled submenus) with a key Windows knows.
    const std::vector<ACCEL>& accelerators() const { return accelerators_; }

private:
    Result<void> append(HMENU menu, const MenuEntry& entry, int icon_size, bool reachable);
    void reset() noexcept;

    HMENU menu_ = nullptr;
    std::vector<HBITMAP> bitmaps_;
    std::vector<std::uint64_t> nodes_;  // nodes_[id - 1]
    std::vector<ACCEL> accelerators_;
};

// Shows `menu` at `screen` (physical pixels) for `owner` and returns the chosen command, 0 for
// none. The owner is made the foreground window first and sent WM_NULL after, as Windows asks
// (TrackPopupMenu's remarks), so that the menu closes when the user clicks elsewhere.
UINT track_popup(HWND owner, const BuiltMenu& menu, POINT screen);

class WinMenuPresenter final : public MenuPresenter {
public:
    using FindWindow = std::function<HWND(std::string_view label)>;  // null when none is alive
    using Post = std::function<void(std::function<void()>)>;         // runs work later on the UI thread

    WinMenuPresenter(FindWindow find, Post post);
    ~WinMenuPresenter() override;
    WinMenuPresenter(const WinMenuPresenter&) = delete;
    WinMenuPresenter& operator=(const WinMenuPresenter&) = delete;

    void set_on_activate(OnActivate on_activate) override { on_activate_ = std::move(on_activate); }
    // Checks the window now; the menu itself pops up from the UI queue, once the call that asked
    // has returned (its tracking loop must not run inside the caller).
    Result<void> popup(std::string_view window, const std::vector<MenuEntry>& entries,
                       std::optional<MenuPoint> at) override;
    Result<void> set_window_menu(std::string_view window, const std::optional<std::vector<MenuEntry>>& entries) override;
    // Types the command's standard key in the window when it is in front (see the .cpp).
    void run_edit_command(std::string_view window, std::string_view command) override;

    // A key press for the window `root` holds (from the message loop, or from a view that
    // sees keys first): runs a menu-bar accelerator; true when it did.
    bool translate_accelerator(HWND root, const MSG& message);

private:
    struct Bar {
        std::string label;
        BuiltMenu menu;
        HACCEL accelerators = nullptr;
    };

    static LRESULT CALLBACK window_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                            DWORD_PTR self);
    static LRESULT CALLBACK message_hook(int code, WPARAM remove, LPARAM data);
    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void take_bar_away(HWND hwnd);
    void report(std::uint64_t node, const std::string& label);

    FindWindow find_;
    Post post_;
    OnActivate on_activate_;
    std::map<HWND, Bar> bars_;
    std::vector<BuiltMenu> retired_;  // bars replaced while a menu was open, destroyed once it closes
    HHOOK hook_ = nullptr;
    bool in_menu_ = false;  // a menu is being tracked: its keys are the menu's
    WORD typed_vk_ = 0;     // the key run_edit_command typed, which is no accelerator
    ULONGLONG typed_until_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace varnel::win
