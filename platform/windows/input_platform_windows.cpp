// SPDX-License-Identifier: MIT
#include "input_platform.hpp"

#include "input/win_global_shortcuts.hpp"
#include "input/win_key_source.hpp"
#include "input/win_pointer_source.hpp"
#include "settings/win_config_storage.hpp"

namespace varnel {

// Binds the platform-neutral factory functions to their Windows classes; each call makes a new
// object that the caller owns.
std::unique_ptr<ConfigStorage> make_config_storage() { return std::make_unique<WinConfigStorage>(); }
std::unique_ptr<GlobalShortcuts> make_global_shortcuts() { return std::make_unique<WinGlobalShortcuts>(); }
// While an earlier source still exists, the constructor throws; no null pointer comes back.
std::shared_ptr<PointerSource> make_pointer_source() { return std::make_shared<WinPointerSource>(); }
std::unique_ptr<KeySource> make_key_source() { return std::make_unique<WinKeySource>(); }

}  // namespace varnel
