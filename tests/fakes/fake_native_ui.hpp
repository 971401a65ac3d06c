// SPDX-License-Identifier: MIT
#pragma once
// Fakes of the image, menu and tray ports: they record what the core asked them to show and let a
// test click items and icons.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"
#include "ports/native_ui.hpp"

namespace varnel::testing {

// Decodes "IMG" + width byte + height byte + width*height*4 RGBA bytes; anything else is refused.
class FakeImageDecoder : public ImageDecoder {
public:
    Result<RgbaImage> decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side) override;
    static std::vector<std::uint8_t> encode(std::uint8_t width, std::uint8_t height, std::uint8_t fill);
};

class FakeMenuPresenter : public MenuPresenter {
public:
    struct Popup {
        std::string window;
        std::vector<MenuEntry> entries;
        std::optional<MenuPoint> at;
    };

    void set_on_activate(OnActivate on_activate) override { on_activate_ = std::move(on_activate); }
    Result<void> popup(std::string_view window, const std::vector<MenuEntry>& entries,
                       std::optional<MenuPoint> at) override;
    Result<void> set_window_menu(std::string_view window, const std::optional<std::vector<MenuEntry>>& entries) override;
    void run_edit_command(std::string_view window, std::string_view command) override;

    // What the user would do: choose the entry shown as `text` in `window`'s menu bar or last popup.
    void click(std::uint64_t node, std::string_view window) { on_activate_(node, window); }

    std::vector<Popup> popups;
    std::map<std::string, std::vector<MenuEntry>, std::less<>> window_menus;
    std::vector<std::string> edit_commands;

private:
    OnActivate on_activate_;
};

class FakeTrayHost;

class FakeTrayIcon : public TrayIcon {
public:
    FakeTrayIcon(FakeTrayHost& host, const TrayView& first, TrayCallbacks given);
    ~FakeTrayIcon() override;
    void update(const TrayView& view) override;

    TrayView view;
    TrayCallbacks callbacks;
    int updates = 0;

private:
    FakeTrayHost& host_;
};

class FakeTrayHost : public TrayHost {
public:
    Result<std::unique_ptr<TrayIcon>> create(const TrayView& view, TrayCallbacks callbacks) override;

    // The icon in the tray with that id, or nullptr.
    FakeTrayIcon* icon(std::string_view id);

    std::vector<FakeTrayIcon*> shown;
    std::string fail_create;
};

// Finds an entry by its text anywhere in a rendered menu.
const MenuEntry* find_entry(const std::vector<MenuEntry>& entries, std::string_view text);

}  // namespace varnel::testing
