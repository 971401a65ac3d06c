// SPDX-License-Identifier: MIT
#pragma once

#include "ports/config_dir.hpp"

namespace varnel {

// The roaming application-data folder (FOLDERID_RoamingAppData, i.e. %APPDATA%) for the folder;
// CreateFileW/WriteFile/FlushFileBuffers, then MoveFileExW with write-through for the durable save.
// The temporary file gets a random name and CREATE_NEW, which never opens what is already there
// (a planted file or link); like everything under the user's profile, it takes the folder's
// access list, which admits the user, SYSTEM and administrators only.
class WinConfigStorage : public ConfigStorage {
public:
    Result<std::filesystem::path> user_config_dir() override;
    Result<std::filesystem::path> write_temp_synced(const std::filesystem::path& target, std::string_view text) override;
    Result<void> replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void discard(const std::filesystem::path& path) override;
};

}  // namespace varnel
