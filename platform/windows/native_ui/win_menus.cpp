// SPDX-License-Identifier: MIT
#include "native_ui/win_menus.hpp"

#include <commctrl.h>

#include <array>
#include <utility>

#include "native_ui/wic_images.hpp"
#include "native_ui/win_accelerators.hpp"
#include "util/guard.hpp"
#include "util/log.hpp"
#include "util/win_text.hpp"

namespace varnel::win {

namespace {

// Builds native menus from entry lists, shows them as popups or window menu bars, and reports
// which entry the user picked. A BuiltMenu owns the menu with its bitmaps and numbers its commands
// so that an id leads back to the entry's node. For bars, a window subclass receives the commands,
// and a message hook on the thread turns key presses into the same commands. Popups return their
// choice directly. The menu state is shared without a lock, so the presenter's calls belong on the
// UI thread.
constexpr UINT_PTR kSubclassId = 0x56524D4E;  // "VRMN"
constexpr std::size_t kMaxCommands = 0xFFFF;  // command ids are 16 bits in WM_COMMAND and ACCEL

// The one presenter whose accelerators the UI thread's message hook runs.
WinMenuPresenter* g_presenter = nullptr;

// Menus read '&' as the mark of a mnemonic; the pages' text is shown as written.
std::wstring item_text(const MenuEntry& entry)
{
    std::wstring text;
    // "Save & Quit" becomes "Save && Quit", which the menu draws with one ampersand.
    for (const wchar_t c : to_wide(entry.text)) {
        text += c;
        if (c == L'&') {
            text += L'&';
        }
    }
    // The tab puts the accelerator in the menu's right-hand column. This is display only; the
    // working key comes from the accelerator table.
    if (!entry.accelerator.empty()) {
        text += L'\t' + accelerator_label(entry.accelerator);
    }
    return text;
}

int icon_size_for(HWND hwnd)
{
    // GetDpiForWindow gives 0 for an invalid window, hence the second fallback below.
    const UINT dpi = hwnd != nullptr ? GetDpiForWindow(hwnd) : USER_DEFAULT_SCREEN_DPI;
    return GetSystemMetricsForDpi(SM_CXSMICON, dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI);
}

}  // namespace

Result<BuiltMenu> BuiltMenu::build(const std::vector<MenuEntry>& entries, Kind kind, int icon_size)
{
    BuiltMenu built;
    // A window's bar and a popup are different kinds of menu in Windows, and TrackPopupMenuEx
    // needs the popup kind.
    built.menu_ = kind == Kind::bar ? CreateMenu() : CreatePopupMenu();
    if (built.menu_ == nullptr) {
        return make_error("cannot create a menu: " + last_error_text());
    }
    for (const auto& entry : entries) {
        // On failure `built` goes out of scope and takes the half-built menu and its bitmaps with
        // it.
        if (auto added = built.append(built.menu_, entry, icon_size, true); !added) {
            return make_error(added.error());
        }
    }
    return built;
}

// Adds one entry at the end of `menu`, and a submenu's children by recursion. `reachable` is false
// below a disabled submenu. After an error the menu stays partly filled, and the caller discards
// it.
Result<void> BuiltMenu::append(HMENU menu, const MenuEntry& entry, int icon_size, bool reachable)
{
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    if (entry.kind == MenuEntryKind::separator) {
        // A separator gets no id and no place in nodes_, so it does not shift the numbering of
        // commands.
        item.fMask = MIIM_FTYPE;
        item.fType = MFT_SEPARATOR;
        if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &item)) {
            return make_error("cannot build the menu: " + last_error_text());
        }
        return {};
    }
    // Must outlive the insert calls below, since the item only points to this buffer; Windows
    // copies the string on insertion.
    std::wstring text = item_text(entry);
    item.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
    item.fType = MFT_STRING;
    item.dwTypeData = text.data();
    item.fState = (entry.enabled ? MFS_ENABLED : MFS_DISABLED) |
                  (entry.kind == MenuEntryKind::check && entry.checked ? MFS_CHECKED : MFS_UNCHECKED);
    if (entry.icon) {
        // A 32-bit premultiplied bitmap: menus draw it with its alpha.
        if (HBITMAP bitmap = premultiplied_bitmap(*entry.icon, icon_size, Fit::shrink, Canvas::image)) {
            // Recorded before the item is inserted, because a menu does not free its items'
            // bitmaps and the insert may still fail. An icon that cannot be made leaves the item
            // with text only.
            bitmaps_.push_back(bitmap);
            item.fMask |= MIIM_BITMAP;
            item.hbmpItem = bitmap;
        }
    }
    // An enabled "Copy" inside a disabled "Edit" cannot be clicked, so its key must not work
    // either.
    const bool enabled = reachable && entry.enabled;
    if (entry.kind == MenuEntryKind::submenu) {
        HMENU submenu = CreatePopupMenu();
        if (submenu == nullptr) {
            return make_error("cannot create a menu: " + last_error_text());
        }
        item.fMask |= MIIM_SUBMENU;
        item.hSubMenu = submenu;
        if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &item)) {
            // Not attached to a parent yet, so destroying the parent would not reach it.
            DestroyMenu(submenu);
            return make_error("cannot build the menu: " + last_error_text());
        }
        // The submenu now belongs to its item (and goes with the menu).
        for (const auto& child : entry.children) {
            if (auto added = append(submenu, child, icon_size, enabled); !added) {
                return added;
            }
        }
        return {};
    }
    // Keeps the id within 16 bits: the last one is 65535, and none wraps to 0.
    if (nodes_.size() >= kMaxCommands) {
        return make_error("menu has more than " + std::to_string(kMaxCommands) + " items");
    }
    // Stored first so that the new size is the id: the first command gets 1 and sits at nodes_[0].
    // Id 0 stays free to mean that nothing was chosen.
    nodes_.push_back(entry.node);
    const auto id = static_cast<WORD>(nodes_.size());
    item.fMask |= MIIM_ID;
    item.wID = id;
    if (!InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &item)) {
        return make_error("cannot build the menu: " + last_error_text());
    }
    // Disabled commands keep their id and their label but get no table entry, so their key goes on
    // to the window as ordinary input.
    if (enabled) {
        if (const auto accel = accelerator_entry(entry.accelerator, id)) {
            accelerators_.push_back(*accel);
        }
    }
    return {};
}

BuiltMenu::~BuiltMenu()
{
    reset();
}

// The handles have one owner: the source is left without menu or bitmaps, and its destructor then
// frees nothing.
BuiltMenu::BuiltMenu(BuiltMenu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)), bitmaps_(std::move(other.bitmaps_)), nodes_(std::move(other.nodes_)),
      accelerators_(std::move(other.accelerators_))
{
    other.bitmaps_.clear();
}

BuiltMenu& BuiltMenu::operator=(BuiltMenu&& other) noexcept
{
    // Without this check, assigning an object to itself would destroy the menu it is meant to
    // keep.
    if (this != &other) {
        reset();
        menu_ = std::exchange(other.menu_, nullptr);
        bitmaps_ = std::move(other.bitmaps_);
        other.bitmaps_.clear();
        nodes_ = std::move(other.nodes_);
        accelerators_ = std::move(other.accelerators_);
    }
    return *this;
}

void BuiltMenu::reset() noexcept
{
    // The menu first: its items refer to the bitmaps.
    if (menu_ != nullptr) {
        DestroyMenu(menu_);
        menu_ = nullptr;
    }
    for (HBITMAP bitmap : bitmaps_) {
        DeleteObject(bitmap);
    }
    bitmaps_.clear();
    nodes_.clear();
    accelerators_.clear();
}

std::optional<std::uint64_t> BuiltMenu::node(UINT id) const
{
    // Covers 0, a dismissed popup, and ids this menu never gave out.
    if (id == 0 || id > nodes_.size()) {
        return std::nullopt;
    }
    return nodes_[id - 1];
}

UINT track_popup(HWND owner, const BuiltMenu& menu, POINT screen)
{
    // Windows closes a popup on a click elsewhere only if its owner is in the foreground.
    SetForegroundWindow(owner);
    // With TPM_RETURNCMD the choice is the return value and no WM_COMMAND is sent, so a popup's
    // pick does not also pass through handle().
    const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN;
    const BOOL chosen = TrackPopupMenuEx(menu.handle(), flags, screen.x, screen.y, owner, nullptr);
    // An empty message after tracking makes the owner's thread switch tasks, which Windows asks
    // for so that the next popup does not vanish at once.
    PostMessageW(owner, WM_NULL, 0, 0);
    return chosen > 0 ? static_cast<UINT>(chosen) : 0;
}

WinMenuPresenter::WinMenuPresenter(FindWindow find, Post post) : find_(std::move(find)), post_(std::move(post))
{
}

WinMenuPresenter::~WinMenuPresenter()
{
    *alive_ = false;
    // take_bar_away() erases the entry it is given, so the first one is taken until none is left
    // instead of iterating.
    while (!bars_.empty()) {
        take_bar_away(bars_.begin()->first);
    }
    if (hook_ != nullptr) {
        UnhookWindowsHookEx(hook_);
    }
    // The pointer is cleared only if it is ours; message_hook() then passes messages on untouched.
    if (g_presenter == this) {
        g_presenter = nullptr;
    }
}

void WinMenuPresenter::report(std::uint64_t node, const std::string& label)
{
    // After the click or key has been handled: the core may rebuild the very menu that held it.
    post_([this, alive = std::weak_ptr<bool>(alive_), node, label] {
        // The weak pointer shows whether the presenter is gone, the flag whether its destruction
        // has begun. Node and label are copies, so the menu need not exist any more.
        if (const auto live = alive.lock(); live && *live && on_activate_) {
            on_activate_(node, label);
        }
    });
}

// Success means that the menu was built and its display posted, not that it was shown. Tracking
// blocks in a modal loop until the menu closes, so it runs in the posted task, after this call has
// returned.
Result<void> WinMenuPresenter::popup(std::string_view window, const std::vector<MenuEntry>& entries,
                                     std::optional<MenuPoint> at)
{
    HWND hwnd = find_(window);
    if (hwnd == nullptr) {
        return make_error("window not found");
    }
    if (!IsWindowVisible(hwnd) || IsIconic(hwnd)) {
        return make_error("cannot show a menu over a hidden window");
    }
    auto built = BuiltMenu::build(entries, BuiltMenu::Kind::popup, icon_size_for(hwnd));
    if (!built) {
        return make_error(built.error());
    }
    POINT screen{};
    if (at) {
        // Logical pixels of the client area, scaled by the window's DPI.
        const double scale = static_cast<double>(GetDpiForWindow(hwnd)) / USER_DEFAULT_SCREEN_DPI;
        // At 144 DPI the scale is 1.5, so the point (100, 40) becomes (150, 60) before the
        // window's client origin is added.
        screen = POINT{static_cast<LONG>(at->x * scale), static_cast<LONG>(at->y * scale)};
        ClientToScreen(hwnd, &screen);
    }
    // Shared ownership keeps the menu alive until the task has run or been dropped, and lets the
    // task be copied.
    auto menu = std::make_shared<BuiltMenu>(std::move(built).value());
    post_([this, alive = std::weak_ptr<bool>(alive_), label = std::string(window), menu, screen,
           at_pointer = !at.has_value()] {
        const auto live = alive.lock();
        // The window is looked up again by its label, as it may have closed since the task was
        // posted.
        HWND owner = live && *live ? find_(label) : nullptr;
        if (owner == nullptr) {
            return;
        }
        POINT where = screen;
        if (at_pointer) {
            // Read when the menu opens, not when it was asked for, so it appears where the pointer
            // is now.
            GetCursorPos(&where);
        }
        // While this is set, translate_accelerator() leaves keys to the menu, and a bar that is
        // replaced or removed is retired, not destroyed.
        in_menu_ = true;
        const UINT chosen = track_popup(owner, *menu, where);
        in_menu_ = false;
        // The flag is read again because other messages ran during tracking. The callback is
        // called directly, without report(), since this is already a posted task.
        if (const auto node = menu->node(chosen); node && *live && on_activate_) {
            on_activate_(*node, label);
        }
    });
    return {};
}

// No entries at all takes the bar away; an empty list puts up an empty bar. The steps that can
// fail come before SetMenu, so an error leaves the current bar showing.
Result<void> WinMenuPresenter::set_window_menu(std::string_view window,
                                               const std::optional<std::vector<MenuEntry>>& entries)
{
    HWND hwnd = find_(window);
    if (hwnd == nullptr) {
        return make_error("window not found");
    }
    if (!entries) {
        take_bar_away(hwnd);
        return {};
    }
    auto built = BuiltMenu::build(*entries, BuiltMenu::Kind::bar, icon_size_for(hwnd));
    if (!built) {
        return make_error(built.error());
    }
    // Stays null when no entry has a usable key, as Windows makes no table of zero entries.
    HACCEL accelerators = nullptr;
    if (!built->accelerators().empty()) {
        // A copy, because CreateAcceleratorTableW takes a pointer to non-const entries.
        auto table = built->accelerators();
        accelerators = CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
        if (accelerators == nullptr) {
            return make_error("cannot make the accelerator table: " + last_error_text());
        }
    }
    // The window's commands (menu clicks, accelerators) come to us through a subclass.
    if (!SetWindowSubclass(hwnd, &WinMenuPresenter::window_subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
        // No Bar owns the table yet, so it is freed by hand; the menu goes with `built`.
        if (accelerators != nullptr) {
            DestroyAcceleratorTable(accelerators);
        }
        return make_error("cannot hear the window's menu: " + last_error_text());
    }
    // One hook serves all windows and stays until the destructor. If it cannot be installed, the
    // bar still works by mouse and the next call tries again.
    if (hook_ == nullptr) {
        // Keys pressed in the window reach the accelerators on their way out of the message queue,
        // in every loop the UI thread runs (its own and the modal ones of Windows).
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, &WinMenuPresenter::message_hook, nullptr, GetCurrentThreadId());
        if (hook_ == nullptr) {
            log_error("menu accelerators: no message hook: " + last_error_text());
        } else {
            g_presenter = this;
        }
    }
    Bar bar{std::string(window), std::move(built).value(), accelerators};
    // SetMenu takes the previous menu off without destroying it. It comes before the old bar is
    // dropped below, so the window never refers to a dead menu.
    SetMenu(hwnd, bar.menu.handle());
    DrawMenuBar(hwnd);
    // The old bar goes once the new one is in place; not under a menu the user still has open.
    if (const auto old = bars_.find(hwnd); old != bars_.end()) {
        if (old->second.accelerators != nullptr) {
            DestroyAcceleratorTable(old->second.accelerators);
        }
        // Moving the menu out leaves the old entry empty, so the assignment below has nothing to
        // destroy. Otherwise that assignment destroys the old menu and its bitmaps.
        if (in_menu_) {
            retired_.push_back(std::move(old->second.menu));
        }
        old->second = std::move(bar);
    } else {
        bars_.emplace(hwnd, std::move(bar));
    }
    return {};
}

void WinMenuPresenter::take_bar_away(HWND hwnd)
{
    const auto it = bars_.find(hwnd);
    // A window without a bar is no error: set_window_menu() may be asked to remove what was never
    // set.
    if (it == bars_.end()) {
        return;
    }
    // Detached only while the window exists and still shows this menu; one set by someone else
    // stays.
    if (IsWindow(hwnd) && GetMenu(hwnd) == it->second.menu.handle()) {
        SetMenu(hwnd, nullptr);
        DrawMenuBar(hwnd);
    }
    if (in_menu_) {
        retired_.push_back(std::move(it->second.menu));
    }
    RemoveWindowSubclass(hwnd, &WinMenuPresenter::window_subclass, kSubclassId);
    if (it->second.accelerators != nullptr) {
        DestroyAcceleratorTable(it->second.accelerators);
    }
    bars_.erase(it);
}

bool WinMenuPresenter::translate_accelerator(HWND root, const MSG& message)
{
    // Combinations with Alt arrive as WM_SYSKEYDOWN. While a menu is open, the keys are its own.
    if (in_menu_ || (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)) {
        return false;
    }
    // Lets the key typed by run_edit_command() through to the page, once: the first match clears
    // the mark, so the user's next Ctrl+C can be an accelerator again.
    if (typed_vk_ != 0 && message.wParam == typed_vk_ && GetTickCount64() < typed_until_) {
        typed_vk_ = 0;
        return false;
    }
    const auto it = bars_.find(root);
    // A window disabled by a modal dialog must not run commands from the keyboard.
    if (it == bars_.end() || it->second.accelerators == nullptr || !IsWindowEnabled(root)) {
        return false;
    }
    // The key was aimed at the focused child, while the bar's commands are heard at the top-level
    // window. The copy leaves the original as it was, so an unmatched key still reaches the child.
    MSG copy = message;
    copy.hwnd = root;
    // Returns only after the window has processed the WM_COMMAND, so handle() runs inside the
    // message hook here; that is one reason report() posts.
    return TranslateAcceleratorW(root, it->second.accelerators, &copy) != 0;
}

LRESULT CALLBACK WinMenuPresenter::message_hook(int code, WPARAM remove, LPARAM data)
{
    // A message that is only peeked at stays in the queue and comes by again; acting on removal
    // alone runs each key press once.
    if (code == HC_ACTION && remove == PM_REMOVE && g_presenter != nullptr) {
        auto* message = reinterpret_cast<MSG*>(data);
        if (message->hwnd != nullptr && (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN)) {
            // Nothing may unwind into user32.
            const bool ran = guarded("menu accelerators", false, [&] {
                // bars_ is keyed by top-level window, so the search starts from the root of
                // whichever child has the focus.
                return g_presenter->translate_accelerator(GetAncestor(message->hwnd, GA_ROOT), *message);
            });
            if (ran) {
                message->message = WM_NULL;  // the key was the accelerator's
            }
        }
    }
    return CallNextHookEx(nullptr, code, remove, data);
}

LRESULT CALLBACK WinMenuPresenter::window_subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                                  UINT_PTR /*id*/, DWORD_PTR self)
{
    LRESULT result = 0;
    if (!guarded("window menu", [&] {
            result = reinterpret_cast<WinMenuPresenter*>(self)->handle(hwnd, message, wparam, lparam);
        })) {
        // If handling failed, the message still takes its normal way to the window.
        return DefSubclassProc(hwnd, message, wparam, lparam);
    }
    return result;
}

LRESULT WinMenuPresenter::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_COMMAND:
        // From the bar (HIWORD 0) or an accelerator (1); controls send their own handle in lparam.
        if (lparam == 0 && HIWORD(wparam) <= 1) {
            if (const auto it = bars_.find(hwnd); it != bars_.end()) {
                // An id this bar does not know falls through to the window's own handling.
                if (const auto node = it->second.menu.node(LOWORD(wparam))) {
                    report(*node, it->second.label);
                    return 0;
                }
            }
        }
        break;
    // Windows sends this pair around the use of a menu bar; popup() sets the flag itself.
    case WM_ENTERMENULOOP:
        in_menu_ = true;
        break;
    case WM_EXITMENULOOP:
        in_menu_ = false;
        // The bar's menu has closed, so the menus set aside while it was open can be destroyed.
        retired_.clear();
        break;
    case WM_DESTROY:
        // The window would destroy its menu with it; the bar is ours to destroy.
        take_bar_away(hwnd);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wparam, lparam);
}

void WinMenuPresenter::run_edit_command(std::string_view window, std::string_view command)
{
    // WebView2 has no call for the editing commands, and a page's own script may not paste. The
    // view does keep the standard editing keys (only the browser's own accelerators are off), so
    // the command is the key the user would type, in the focused element of the page in front.
    static constexpr std::array<std::pair<std::string_view, WORD>, 6> kKeys{{
        {"undo", 'Z'}, {"redo", 'Y'}, {"cut", 'X'}, {"copy", 'C'}, {"paste", 'V'}, {"select-all", 'A'},
    }};
    HWND hwnd = find_(window);
    if (hwnd == nullptr) {
        return;
    }
    // A name not in the table matches nothing, and the call ends without effect.
    for (const auto& [name, vk] : kKeys) {
        if (name != command) {
            continue;
        }
        // SendInput addresses no window: the keys go to whatever has the focus, so with another
        // window in front they would edit there.
        if (GetForegroundWindow() != hwnd) {
            log_error("edit command " + std::string(command) + " skipped: window " + std::string(window) +
                     " is not in front");
            return;
        }
        // Ctrl down, key down, key up, Ctrl up. One SendInput call for all four keeps the user's
        // own typing from getting in between.
        std::array<INPUT, 4> keys{};
        for (auto& key : keys) {
            key.type = INPUT_KEYBOARD;
        }
        keys[0].ki.wVk = VK_CONTROL;
        keys[1].ki.wVk = vk;
        keys[2].ki.wVk = vk;
        keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
        keys[3].ki.wVk = VK_CONTROL;
        keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
        // Not an accelerator of the window's menu bar, even when one is Ctrl+C.
        typed_vk_ = vk;
        // Set before sending, so the mark is in place when the key arrives. After one second it
        // lapses, so a key that never came does not disable a later real press.
        typed_until_ = GetTickCount64() + 1000;
        SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
        return;
    }
}

}  // namespace varnel::win
