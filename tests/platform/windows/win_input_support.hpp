// SPDX-License-Identifier: MIT
#pragma once
// Typing for the input tests: keys sent with SendInput, as another program (or the user) would,
// and message pumping while waiting, since low-level hooks and hot keys arrive as messages.

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <vector>

namespace varnel::test {

struct KeyStroke {
    WORD vk = 0;
    bool extended = false;
    bool up = false;
};

inline void send_keys(std::initializer_list<KeyStroke> strokes)
{
    std::vector<INPUT> inputs;
    for (const KeyStroke& stroke : strokes) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = stroke.vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(stroke.vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = (stroke.extended ? KEYEVENTF_EXTENDEDKEY : 0U) | (stroke.up ? KEYEVENTF_KEYUP : 0U);
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A press and release of one key.
inline void tap(WORD vk, bool extended = false) { send_keys({{vk, extended, false}, {vk, extended, true}}); }

// Pumps this thread's messages until `done` holds or `limit` passes; returns `done()`.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return done();
}

}  // namespace varnel::test
