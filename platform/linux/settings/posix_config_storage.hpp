// SPDX-License-Identifier: MIT
#pragma once

#include "ports/config_dir.hpp"

namespace varnel {

// XDG base directories for the folder; a fresh temporary file (O_EXCL, O_NOFOLLOW, mode 0600),
// write, fsync, rename and fsync of the folder for the durable save.
class PosixConfigStorage : public ConfigStorage {
public:
    Result<std::filesystem::path> user_config_dir() override;
    Result<std::filesystem::path> write_temp_synced(const std::filesystem::path& target, std::string_view text) override;
    Result<void> replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void discard(const std::filesystem::path& path) override;
};

}  // namespace varnel
