// SPDX-License-Identifier: MIT
#pragma once

#include "ports/config_dir.hpp"

namespace varnel {

// XDG base directories for the folder; open/write/fsync/rename/fsync for the durable save.
class PosixConfigStorage : public ConfigStorage {
public:
    Result<std::filesystem::path> user_config_dir() override;
    Result<void> write_synced(const std::filesystem::path& path, std::string_view text) override;
    Result<void> replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) override;
};

}  // namespace varnel
