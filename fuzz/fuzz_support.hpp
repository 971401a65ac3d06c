// SPDX-License-Identifier: MIT
#pragma once
// Shared by the fuzz targets: a settings folder of their own, with plain (unsynced) writes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "ports/config_dir.hpp"

namespace varnel::fuzzing {

// A fresh folder for this process, under $TMPDIR.
inline std::filesystem::path scratch_folder(std::string_view name)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("varnel-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    // The process id is part of the name, so parallel fuzz processes get separate folders. Ids are
    // reused, so whatever an earlier process left under this name is cleared first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Owns the folder it is given: the destructor deletes it with everything inside. Copying is
// disabled because the first copy destroyed would remove the folder under the other.
class FolderStorage : public ConfigStorage {
public:
    explicit FolderStorage(std::filesystem::path base) : base_(std::move(base)) {}
    ~FolderStorage() override
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    FolderStorage(const FolderStorage&) = delete;
    FolderStorage& operator=(const FolderStorage&) = delete;

    Result<std::filesystem::path> user_config_dir() override { return base_; }
    Result<std::filesystem::path> write_temp_synced(const std::filesystem::path& target, std::string_view text) override
    {
        // The suffix is appended to the full target path ("a.json" becomes "a.json.fuzz.tmp"), so
        // the temporary file sits beside its target and replace_synced renames within one folder.
        auto temp = target;
        temp += ".fuzz.tmp";
        // The unnamed stream closes at the end of this statement, so the text has left its buffer
        // before the path is returned for renaming.
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
        return temp;
    }
    Result<void> replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        if (ec) {
            return make_error(ec.message());
        }
        return {};
    }
    void discard(const std::filesystem::path& path) override
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }

    const std::filesystem::path& base() const { return base_; }

private:
    std::filesystem::path base_;
};

}  // namespace varnel::fuzzing
