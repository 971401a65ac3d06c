// SPDX-License-Identifier: MIT
#include "features/hud_feature.hpp"

namespace varnel {

struct HudFeature::Impl {};

HudFeature::HudFeature(AppHandle) : impl_(std::make_unique<Impl>()) {}
HudFeature::~HudFeature() = default;
void HudFeature::add_commands(CommandTable&) {}
void HudFeature::start_request_task(std::shared_ptr<NotifyChannel>) {}

}  // namespace varnel
