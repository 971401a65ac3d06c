// SPDX-License-Identifier: MIT
#include "input_platform.hpp"

#include "settings/posix_config_storage.hpp"
#include "input/x11_global_shortcuts.hpp"
#include "input/x11_key_source.hpp"
#include "input/x11_pointer_source.hpp"

namespace varnel {

// Binds the input interfaces to their Linux implementations, a new object per call; the pointer
// source comes as a shared_ptr so several holders can keep it alive, the others have a single
// owner.
std::unique_ptr<ConfigStorage> make_config_storage() { return std::make_unique<PosixConfigStorage>(); }
std::unique_ptr<GlobalShortcuts> make_global_shortcuts() { return std::make_unique<X11GlobalShortcuts>(); }
std::shared_ptr<PointerSource> make_pointer_source() { return std::make_shared<X11PointerSource>(); }
std::unique_ptr<KeySource> make_key_source() { return std::make_unique<X11KeySource>(); }

}  // namespace varnel
