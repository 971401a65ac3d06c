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
    // Writes `text` to a new file beside `target`, under a name no other file has, readable and
    // writable by the user only, and flushes it to stable storage; returns the new file's path.
    // It never opens an existing file or follows a link, so nothing planted in the folder can
    // redirect the write. Fails with the system's error text, leaving no file behind.
    virtual Result<std::filesystem::path> write_temp_synced(const std::filesystem::path& target, std::string_view text) = 0;
    // Renames `from` to `to`, replacing `to` in one step, then flushes the folder entry so the
    // rename survives a crash. Fails with the system's error text.
    virtual Result<void> replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removes a temporary file that a failed save leaves; a failure to remove it is ignored.
    virtual void discard(const std::filesystem::path& path) = 0;
};

}  // namespace varnel
