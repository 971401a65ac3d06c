// SPDX-License-Identifier: MIT
// The test's operations, one JSON object each; with "ask": N the stand-in answers {"answer": N, ...}
// once the operation has run on the UI thread.
//   ping                                      nothing: a barrier behind what the UI thread has queued
//   windows                                   the process's top-level windows (class, title, styles,
//                                             frame, client, work area, DPI, visible, active, a
//                                             message box's text ...)
//   place_window {hwnd, x, y, width, height}  SetWindowPos, as a user's move or resize
//   send_keys {keys: [[vk, up], ...]}         SendInput
//   send_mouse {buttons: [flags, ...]}        SendInput, MOUSEEVENTF_* button flags (physical buttons)
//   swap_buttons {swap}                       SwapMouseButton; answers whether they were swapped
//   post_message {hwnd, message, wparam, lparam}
//   message {view, source, data, document?}   WebMessageReceived from `source` (data: what was posted)
//   navigate {view, uri}                      the page navigates by itself
//   process_failed {view, kind}               ProcessFailed, kind as COREWEBVIEW2_PROCESS_FAILED_KIND
//   new_window {view, uri}, download {view, uri}, permission {view, uri, kind}
//   browser_exited {environment}              BrowserProcessExited: a dead browser's processes have all gone
//   fail_next_environment {hresult}           the next environment's creation completes with that error
//   accelerator_key {view, key, system?}      AcceleratorKeyPressed (key down) on the view's controller,
//                                             as for a key typed while the page has the focus

#include <string_view>
#include <vector>

#include "runtime.hpp"
#include "ui_queue.hpp"

namespace standin {

namespace {

std::int64_t hwnd_number(HWND hwnd)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(hwnd));
}

BOOL CALLBACK collect_window(HWND hwnd, LPARAM windows)
{
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == GetCurrentProcessId()) {
        reinterpret_cast<std::vector<HWND>*>(windows)->push_back(hwnd);
    }
    return TRUE;
}

Json rect_json(const RECT& r)
{
    return Json{{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}

// The process's top-level windows as the user would see them.
Json top_level_windows()
{
    std::vector<HWND> windows;
    EnumWindows(&collect_window, reinterpret_cast<LPARAM>(&windows));
    Json out = Json::array();
    for (HWND hwnd : windows) {
        wchar_t class_name[256] = {};
        GetClassNameW(hwnd, class_name, 256);
        wchar_t title[512] = {};
        GetWindowTextW(hwnd, title, 512);
        RECT frame{};
        GetWindowRect(hwnd, &frame);
        RECT client{};
        GetClientRect(hwnd, &client);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
        // A message box's text is its static control's, id 0xFFFF.
        wchar_t text[1024] = {};
        if (std::wstring_view(class_name) == L"#32770") {
            GetDlgItemTextW(hwnd, 0xFFFF, text, 1024);
        }
        out.push_back(Json{{"hwnd", hwnd_number(hwnd)},
                           {"text", to_utf8(text)},
                           {"class", to_utf8(class_name)},
                           {"title", to_utf8(title)},
                           {"style", static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd, GWL_STYLE))},
                           {"exstyle", static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE))},
                           {"frame", rect_json(frame)},
                           {"client", rect_json(client)},
                           {"work_area", rect_json(monitor.rcWork)},
                           {"dpi", GetDpiForWindow(hwnd)},
                           {"visible", IsWindowVisible(hwnd) != FALSE},
                           {"iconic", IsIconic(hwnd) != FALSE},
                           {"foreground", GetForegroundWindow() == hwnd},
                           {"active", GetActiveWindow() == hwnd}});
    }
    return out;
}

WebView* view_of(const Json& op)
{
    const int id = op.at("view").get<int>();
    const auto found = live_controllers().find(id);
    if (found == live_controllers().end()) {
        Channel::get().send(Json{{"event", "error"}, {"what", "no live view " + std::to_string(id)}, {"op", op}});
        return nullptr;
    }
    return &found->second->view();
}

}  // namespace

void run_operation(const Json& op)
{
    const std::string name = op.at("op").get<std::string>();
    Json answer{{"answer", op.value("ask", 0)}};
    if (name == "ping") {
        // Everything the test asked before has run on the UI thread.
    } else if (name == "windows") {
        answer["windows"] = top_level_windows();
    } else if (name == "place_window") {
        // As if the user moved or resized it: the window gets WM_MOVE and WM_SIZE as usual.
        const auto hwnd = reinterpret_cast<HWND>(static_cast<std::intptr_t>(op.at("hwnd").get<std::int64_t>()));
        answer["placed"] = SetWindowPos(hwnd, nullptr, op.at("x").get<int>(), op.at("y").get<int>(),
                                        op.at("width").get<int>(), op.at("height").get<int>(),
                                        SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
    } else if (name == "send_keys") {
        // Typed as another program (or the user) would: through the system's input queue.
        std::vector<INPUT> inputs;
        for (const auto& key : op.at("keys")) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key.at(0).get<WORD>();
            input.ki.dwFlags = key.at(1).get<bool>() ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        }
        answer["sent"] = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    } else if (name == "send_mouse") {
        std::vector<INPUT> inputs;
        for (const auto& flags : op.at("buttons")) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dwFlags = flags.get<DWORD>();
            inputs.push_back(input);
        }
        answer["sent"] = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    } else if (name == "swap_buttons") {
        answer["swapped_before"] = SwapMouseButton(op.at("swap").get<bool>() ? TRUE : FALSE) != FALSE;
    } else if (name == "post_message") {
        const auto hwnd = reinterpret_cast<HWND>(static_cast<std::intptr_t>(op.at("hwnd").get<std::int64_t>()));
        answer["posted"] = PostMessageW(hwnd, op.at("message").get<UINT>(), op.value("wparam", 0u), op.value("lparam", 0)) != FALSE;
    } else if (name == "browser_exited") {
        const auto found = environments().find(op.at("environment").get<int>());
        if (found == environments().end()) {
            Channel::get().send(Json{{"event", "error"}, {"what", "no such environment"}, {"op", op}});
            return;
        }
        found->second->processes_exited();
    } else if (name == "fail_next_environment") {
        next_environment_failure() = static_cast<HRESULT>(op.at("hresult").get<std::int64_t>());
    } else if (name == "accelerator_key") {
        const auto found = live_controllers().find(op.at("view").get<int>());
        if (found == live_controllers().end()) {
            Channel::get().send(Json{{"event", "error"}, {"what", "no live view"}, {"op", op}});
            return;
        }
        found->second->key_pressed(op.at("key").get<UINT>(), op.value("system", false));
    } else if (WebView* view = view_of(op); view == nullptr) {
        return;
    } else if (name == "message") {
        view->page_posts(op.at("source").get<std::string>(), op.at("data"), op.value("document", std::int64_t{0}));
    } else if (name == "navigate") {
        view->page_navigates(op.at("uri").get<std::string>());
    } else if (name == "process_failed") {
        view->process_failed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(op.at("kind").get<int>()));
    } else if (name == "new_window") {
        view->new_window_requested(op.at("uri").get<std::string>());
    } else if (name == "download") {
        view->download_starting(op.at("uri").get<std::string>());
    } else if (name == "permission") {
        view->permission_requested(op.at("uri").get<std::string>(),
                                   static_cast<COREWEBVIEW2_PERMISSION_KIND>(op.at("kind").get<int>()));
    } else {
        Channel::get().send(Json{{"event", "error"}, {"what", "unknown operation " + name}});
        return;
    }
    if (op.contains("ask")) {
        Channel::get().send(answer);
    }
}

}  // namespace standin
