// SPDX-License-Identifier: MIT
#include "fakes/fake_native_ui.hpp"

#include <algorithm>

namespace varnel::testing {

// Stands in for image decoding, menus and the tray by keeping what it is handed in plain
// containers that a test reads back. Menu calls record their arguments and report success. A tray
// icon enters its host's list when it is built and leaves it when destroyed, so the list follows
// the icons' lifetimes. It holds a reference to the host, which must therefore outlive its icons.
Result<RgbaImage> FakeImageDecoder::decode(std::span<const std::uint8_t> bytes, std::uint32_t max_side)
{
    if (bytes.size() < 5 || bytes[0] != 'I' || bytes[1] != 'M' || bytes[2] != 'G') {
        return make_error("unrecognised image format");
    }
    const std::uint32_t width = bytes[3];
    const std::uint32_t height = bytes[4];
    if (width > max_side || height > max_side) {
        return make_error("image too large");
    }
    // A 2 by 3 image must be exactly 5 + 2*3*4 = 29 bytes; a trailing byte is refused as well as a
    // missing one. With a side of zero the five header bytes alone pass.
    if (bytes.size() != 5 + static_cast<std::size_t>(width) * height * 4) {
        return make_error("truncated image");
    }
    return RgbaImage{width, height, std::vector<std::uint8_t>(bytes.begin() + 5, bytes.end())};
}

std::vector<std::uint8_t> FakeImageDecoder::encode(std::uint8_t width, std::uint8_t height, std::uint8_t fill)
{
    std::vector<std::uint8_t> out{'I', 'M', 'G', width, height};
    out.resize(out.size() + static_cast<std::size_t>(width) * height * 4, fill);
    return out;
}

Result<void> FakeMenuPresenter::popup(std::string_view window, const std::vector<MenuEntry>& entries,
                                      std::optional<MenuPoint> at)
{
    popups.push_back(Popup{std::string(window), entries, at});
    return {};
}

Result<void> FakeMenuPresenter::set_window_menu(std::string_view window,
                                                const std::optional<std::vector<MenuEntry>>& entries)
{
    // No value takes the window's menu away, and does nothing for a window that has none. An empty
    // list is a value, so it is stored as a menu without entries.
    if (entries) {
        window_menus[std::string(window)] = *entries;
    } else if (const auto it = window_menus.find(window); it != window_menus.end()) {
        window_menus.erase(it);
    }
    return {};
}

void FakeMenuPresenter::run_edit_command(std::string_view window, std::string_view command)
{
    edit_commands.push_back(std::string(window) + ":" + std::string(command));
}

FakeTrayIcon::FakeTrayIcon(FakeTrayHost& host, const TrayView& first, TrayCallbacks given)
    : view(first), callbacks(std::move(given)), host_(host)
{
    host_.shown.push_back(this);
}

FakeTrayIcon::~FakeTrayIcon()
{
    std::erase(host_.shown, this);
}

void FakeTrayIcon::update(const TrayView& next)
{
    view = next;
    ++updates;
}

Result<std::unique_ptr<TrayIcon>> FakeTrayHost::create(const TrayView& view, TrayCallbacks callbacks)
{
    // Stays in force for later calls until the test empties the text; `shown` is left as it was.
    if (!fail_create.empty()) {
        return make_error(fail_create);
    }
    return std::unique_ptr<TrayIcon>(std::make_unique<FakeTrayIcon>(*this, view, std::move(callbacks)));
}

FakeTrayIcon* FakeTrayHost::icon(std::string_view id)
{
    // If two icons share an id, the one that was added first is returned.
    const auto it = std::find_if(shown.begin(), shown.end(), [&](FakeTrayIcon* i) { return i->view.id == id; });
    return it == shown.end() ? nullptr : *it;
}

const MenuEntry* find_entry(const std::vector<MenuEntry>& entries, std::string_view text)
{
    for (const auto& entry : entries) {
        // Each entry is compared before its children, and those before the next sibling, so the
        // first match from top to bottom wins. The result points into `entries` and is valid only
        // as long as that vector is unchanged.
        if (entry.text == text) {
            return &entry;
        }
        if (const auto* inner = find_entry(entry.children, text)) {
            return inner;
        }
    }
    return nullptr;
}

}  // namespace varnel::testing
