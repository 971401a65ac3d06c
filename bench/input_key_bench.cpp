// SPDX-License-Identifier: MIT
// What the numpad listener does per key event on its own thread: the native key code to a key,
// the auto-repeat bookkeeping and the key table, then the hand-over to the bridge and the wake-up
// of the red-mil reader. Keys arrive one by one, so the figure that matters is the time per call.

#include <benchmark/benchmark.h>

#include <X11/keysym.h>

#include <memory>

#include "bridge/event_bus.hpp"
#include "input/x11_keys.hpp"
#include "numpad_hook/key_repeat.hpp"
#include "numpad_hook/numpad_hook.hpp"

namespace {

using namespace varnel;

// Pages that take the event and drop it, as a stand-in for the UI thread's queue.
class DroppingPages : public PageSink {
public:
    void deliver(std::string_view, std::string payload_json) override { benchmark::DoNotOptimize(payload_json); }
};

class DirectUi : public UiThread {
public:
    void post(std::function<void()> fn) override { fn(); }
};

x11::KeyTable keypad_table()
{
    x11::KeyTable table;
    table.set(79, {x11::key_from_keysym(XK_KP_Home, false), x11::key_from_keysym(XK_KP_Home, true), true});
    table.set(38, {Key::other, Key::other, true});
    return table;
}

// Up to the hand-over: the work on the key path before the bridge is involved.
void BM_KeyToAction(benchmark::State& state)
{
    const auto table = keypad_table();
    KeyRepeat repeat;
    const unsigned keycode = state.range(0) == 0 ? 79 : 38;  // keypad 7, or the letter a
    for (auto _ : state) {
        repeat.press(keycode, table.repeats(keycode), KeyRepeat::Clock::now());
        const auto action = numpad_action(table.key(keycode, true));
        benchmark::DoNotOptimize(action);
    }
}
BENCHMARK(BM_KeyToAction)->Arg(0)->Arg(1)->ArgName("letter");

// The whole routine: key table, emit to every page (serialising the payload), wake-up.
void BM_KeyDownToBridge(benchmark::State& state)
{
    DroppingPages pages;
    EventBus events(pages);
    DirectUi ui;
    asio::io_context io;
    struct NullWindows : WindowSystem {
        varnel::Window* window(std::string_view) override { return nullptr; }
        std::vector<varnel::Window*> windows() override { return {}; }
        Result<CursorPosition> cursor_position() override { return make_error("none"); }
        void exit(int) override {}
    } windows;
    AppHandle app(std::make_shared<const AppContext>(
        AppContext{io.get_executor(), io.get_executor(), io.get_executor(), ui, windows, events}));
    auto requests = std::make_shared<NotifyChannel>();
    NumpadHook hook;
    (void)hook.set_app(app);
    (void)hook.set_red_mil_requests(requests);
    const auto table = keypad_table();
    for (auto _ : state) {
        hook.on_key_down(table.key(79, true));
        if (requests->drain() != 1) {
            state.SkipWithError("no wake-up");
        }
    }
}
BENCHMARK(BM_KeyDownToBridge);

}  // namespace
