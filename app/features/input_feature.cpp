// SPDX-License-Identifier: MIT
#include "features/input_feature.hpp"

namespace varnel {

struct InputFeature::Impl {};

InputFeature::InputFeature(AppHandle) : impl_(std::make_unique<Impl>()) {}
InputFeature::~InputFeature() = default;
void InputFeature::add_commands(CommandTable&) {}
Result<void> InputFeature::register_shortcuts() { return {}; }
void InputFeature::start_at_aim_watcher() {}
void InputFeature::listen_at_set_enabled() {}
void InputFeature::start_numpad_listener(std::shared_ptr<NotifyChannel>) {}

}  // namespace varnel
