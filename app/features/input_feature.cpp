// SPDX-License-Identifier: MIT
#include "features/input_feature.hpp"

#include <stdexcept>
#include <thread>

#include "at_aim/at_aim.hpp"
#include "feed_lock/feed_lock.hpp"
#include "numpad_hook/numpad_hook.hpp"
#include "platform.hpp"
#include "shortcuts/shortcut_table.hpp"
#include "util/guard.hpp"

namespace varnel {

struct InputFeature::Impl {
    Impl(AppHandle handle, Platform& os) : app(std::move(handle)), platform(os), feed_lock(FeedLock::create(app)) {}

    AppHandle app;
    Platform& platform;
    std::shared_ptr<FeedLock> feed_lock;
    std::shared_ptr<AtAim> at_aim = std::make_shared<AtAim>();
    std::shared_ptr<PointerSource> pointer;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::shared_ptr<NumpadHook> numpad = std::make_shared<NumpadHook>();
    std::unique_ptr<KeySource> keys;
};

InputFeature::InputFeature(AppHandle app, Platform& platform)
    : impl_(std::make_unique<Impl>(std::move(app), platform))
{
}
InputFeature::~InputFeature() = default;

void InputFeature::add_commands(CommandTable& table)
{
    auto feed_lock = impl_->feed_lock;
    table.add_task("set_feed_locked", {{"locked", ArgType::boolean}},
                   [feed_lock](Json args) -> asio::awaitable<CommandResult> {
                       co_return co_await feed_lock->set_locked(args.at("locked").get<bool>());
                   });
    table.add_task("get_feed_locked", {}, [feed_lock](Json) -> asio::awaitable<CommandResult> {
        co_return Json(feed_lock->locked());
    });
}

Result<void> InputFeature::register_shortcuts()
{
    try {
        impl_->shortcuts = impl_->platform.make_global_shortcuts();
    } catch (const std::exception& e) {
        return make_error(std::string("cannot register shortcuts: ") + e.what());
    }
    const auto combinations = shortcuts_of(kShortcutTable);
    // Presses come in on the facility's thread; the pages hear of them from the UI thread, in order.
    AppHandle app = impl_->app;
    return impl_->shortcuts->register_all(combinations, [app](const Shortcut& shortcut, ShortcutState state) {
        app.post_ui([app, shortcut, state](WindowSystem&) { handle_shortcut(app, kShortcutTable, shortcut, state); });
    });
}

void InputFeature::start_at_aim_watcher()
{
    if (impl_->at_aim->started.exchange(true)) {
        return;
    }
    impl_->pointer = impl_->platform.make_pointer_source();  // throws: the shell does not run without the watcher
    std::thread([app = impl_->app, at_aim = impl_->at_aim, pointer = impl_->pointer] {
        // A thread entry: an exception ends the watcher (logged), not the shell.
        (void)guarded("right-button watcher", [&] { run_at_aim_watcher(app, *at_aim, *pointer); });
    }).detach();
}

void InputFeature::listen_at_set_enabled()
{
    (void)impl_->app.listen("at-set-enabled", [at_aim = impl_->at_aim, pointer = impl_->pointer](
                                                  const std::string& payload_json) {
        at_aim->enabled.store(at_set_enabled_value(payload_json), std::memory_order_relaxed);
        if (pointer) {
            pointer->wake();
        }
    });
}

void InputFeature::start_numpad_listener(std::shared_ptr<NotifyChannel> red_mil_requests)
{
    // Both cells are filled before the listener can see a key.
    if (!impl_->numpad->set_app(impl_->app)) {
        return;
    }
    (void)impl_->numpad->set_red_mil_requests(std::move(red_mil_requests));
    impl_->keys = impl_->platform.make_key_source();
    // Without the listener the shell still runs; the pages just get no keypad events.
    (void)impl_->keys->start([numpad = impl_->numpad](Key key) { numpad->on_key_down(key); });
}

}  // namespace varnel
