// SPDX-License-Identifier: MIT
#pragma once
// Where the settings file lives and how it reaches the disk. The core decides what is written and
// which error text a page sees; this port only knows the user's folders and durable file writes.

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace varnel {

class ConfigStorage {
public:
    virtual ~ConfigStorage() = default;

    // The user's configuration folder (on Linux $XDG_CONFIG_HOME, else ~/.config). Fails with a
    // short text when no such folder can be named.
    virtual Result<std::filesystem::path> user_config_dir() = 0;
    // Writes `text` to `path`, creating or truncating it, and flushes it to stable storage before
    // returning. Fails with the system's error text.
    virtual Result<void> write_synced(const std::filesystem::path& path, std::string_view text) = 0;
    // Renames `from` to `to`, replacing `to` in one step, then flushes the folder entry so the
    // rename survives a crash. Fails with the system's error text.
    virtual Result<void> replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

}  // namespace varnel
