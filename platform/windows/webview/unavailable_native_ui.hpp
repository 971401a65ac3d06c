// SPDX-License-Identifier: MIT
#pragma once
// Images, menus and tray icons are not built for Windows yet: every call answers with an error
// the page can show, and nothing is made.

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ports/native_ui.hpp"

namespace varnel::win {

inline Error not_available()
{
    return make_error("not available on this build");
}

class UnavailableImageDecoder final : public ImageDecoder {
public:
    Result<RgbaImage> decode(std::span<const std::uint8_t> /*bytes*/, std::uint32_t /*max_side*/) override
    {
        return not_available();
    }
};

class UnavailableMenuPresenter final : public MenuPresenter {
public:
    void set_on_activate(OnActivate /*on_activate*/) override {}
    Result<void> popup(std::string_view /*window*/, const std::vector<MenuEntry>& /*entries*/,
                       std::optional<MenuPoint> /*at*/) override
    {
        return not_available();
    }
    Result<void> set_window_menu(std::string_view /*window*/,
                                 const std::optional<std::vector<MenuEntry>>& /*entries*/) override
    {
        return not_available();
    }
    void run_edit_command(std::string_view /*window*/, std::string_view /*command*/) override {}
};

class UnavailableTrayHost final : public TrayHost {
public:
    Result<std::unique_ptr<TrayIcon>> create(const TrayView& /*view*/, TrayCallbacks /*callbacks*/) override
    {
        return not_available();
    }
};

}  // namespace varnel::win
