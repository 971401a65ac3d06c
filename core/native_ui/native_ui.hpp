// SPDX-License-Identifier: MIT
#pragma once
// The image, menu and tray operations of the pages ("image.*", "menu.*", "tray.*" and
// "resources.close"). Everything a page makes belongs to the window that page is in and goes
// away with the page (reload, navigation, window closed). UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/command_table.hpp"
#include "json.hpp"
#include "ports/native_ui.hpp"
#include "ports/window_system.hpp"

namespace varnel {

// What one page may hold at once. Pages send numbers and bytes; none of them decides alone how
// much memory the shell takes.
struct NativeUiLimits {
    std::size_t handles_per_page = 4096;
    std::size_t image_bytes_per_page = std::size_t{64} << 20U;
    std::size_t menu_nodes_per_page = 4096;
    std::size_t image_file_bytes = std::size_t{16} << 20U;
    std::uint32_t image_side = 4096;
    std::size_t menu_children = 500;
    int menu_depth = 8;
    std::size_t trays_per_page = 16;
    std::size_t text_length = 4096;
};

// Events sent to the page that made the menu or tray icon (only that page):
//   "menu-click"  {id, checked?}                          an item was chosen
//   "tray-click"  {id, button: "left"|"middle", position} the icon itself was clicked
class NativeUi {
public:
    using SendToPage = std::function<void(std::string_view window, std::string_view event, const Json& payload)>;

    NativeUi(WindowSystem& windows, ImageDecoder& decoder, MenuPresenter& menus, TrayHost& trays, SendToPage send,
             NativeUiLimits limits = {});
    ~NativeUi();
    NativeUi(const NativeUi&) = delete;
    NativeUi& operator=(const NativeUi&) = delete;

    // nullopt when `op` is not one of these operations.
    std::optional<CommandResult> run(std::string_view caller, std::string_view op, const Json& args);
    // The page in `window` has gone: its handles, tray icons and window menus are released.
    void page_gone(std::string_view window);

    static bool is_native_ui_op(std::string_view op);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel
