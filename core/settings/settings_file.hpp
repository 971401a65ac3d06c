// SPDX-License-Identifier: MIT
#pragma once
// The web application's own settings: one JSON value the shell stores without interpreting it, in
// "config.json" under the user's configuration folder. A save writes a fresh temporary file beside
// it, flushes it, then renames it over the old one, so a crash at any moment leaves either the old
// file or the new one.

#include <filesystem>

#include "json.hpp"
#include "ports/config_dir.hpp"
#include "util/result.hpp"

namespace varnel {

inline constexpr std::string_view kSettingsFolder = "com.varnel.shell";
inline constexpr std::string_view kSettingsFileName = "config.json";

class SettingsFile {
public:
    explicit SettingsFile(ConfigStorage& storage) : storage_(storage) {}

    // Resolves the folder, creating it. Errors: "app_config_dir: {}", "create dir: {}".
    Result<std::filesystem::path> path() const;
    // The stored value; {} when there is no file or it is blank. Object members come back sorted.
    // Errors: those of path(), "read: {}", "parse: {}".
    Result<Json> load() const;
    // Errors: those of path(), "serialize: {}", "write: {}", "rename: {}". A failure leaves the
    // previous file as it was.
    Result<void> save(const Json& value) const;

private:
    ConfigStorage& storage_;
};

}  // namespace varnel
