// SPDX-License-Identifier: MIT
#pragma once
// The overlay-input backends of this OS: keyboard and pointer listeners, the global shortcuts and
// the settings storage.

#include <memory>

#include "ports/config_dir.hpp"
#include "ports/global_shortcuts.hpp"
#include "ports/key_source.hpp"
#include "ports/pointer_source.hpp"

namespace varnel {

std::unique_ptr<ConfigStorage> make_config_storage();
// Each opens its own connection to the display named by the environment; throws
// std::runtime_error when it cannot.
std::unique_ptr<GlobalShortcuts> make_global_shortcuts();
std::shared_ptr<PointerSource> make_pointer_source();
std::unique_ptr<KeySource> make_key_source();

}  // namespace varnel
