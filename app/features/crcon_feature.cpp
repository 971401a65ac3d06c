// SPDX-License-Identifier: MIT
#include "features/crcon_feature.hpp"

namespace varnel {

struct CrconFeature::Impl {};

CrconFeature::CrconFeature(AppHandle) : impl_(std::make_unique<Impl>()) {}
CrconFeature::~CrconFeature() = default;
void CrconFeature::add_commands(CommandTable&) {}
void CrconFeature::listen_requests() {}

}  // namespace varnel
