// SPDX-License-Identifier: MIT
#pragma once
// The image, menu and tray operations of the pages ("image.*", "menu.*", "tray.*" and
// "resources.close"). Everything a page makes belongs to the window that page is in and goes
// away with the page (reload, navigation, window closed). UI thread only.
//
// The parts: ImageStore (decoding, limits, quotas), MenuModel (the menu trees), TrayRegistry
// (the icons in the tray), PageHandles (which page holds which handle). This class holds them
// together, puts its operations in the CommandTable, and brings clicks back to the pages.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

    // Puts the operations in `table`; this object must outlive the table's use.
    void add_ops(CommandTable& table);
    // The page in `window` has gone: its handles, tray icons and window menus are released.
    void page_gone(std::string_view window);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel
