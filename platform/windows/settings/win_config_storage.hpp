// SPDX-License-Identifier: MIT
#pragma once

#include "ports/config_dir.hpp"

namespace varnel {

// The roaming application-data folder (FOLDERID_RoamingAppData, i.e. %APPDATA%) for the folder;
// CreateFileW/WriteFile/FlushFileBuffers, then MoveFileExW with write-through for the durable save.
class WinConfigStorage : public ConfigStorage {
public:
    Result<std::filesystem::path> user_config_dir() override;
    Result<void> write_synced(const std::filesystem::path& path, std::string_view text) override;
    Result<void> replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) override;
};

}  // namespace varnel
