// SPDX-License-Identifier: MIT
#include "settings/win_config_storage.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/settings_file.hpp"
#include "util/win_text.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names in a folder, sorted.
std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The real storage's writes and renames, in a fresh folder instead of the user's.
class FolderOnWinStorage : public WinConfigStorage {
public:
    explicit FolderOnWinStorage(fs::path base) : base_(std::move(base)) {}
    Result<fs::path> user_config_dir() override { return base_; }

private:
    fs::path base_;
};

class WinSettingsStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // A name with letters outside ASCII: every path must go through the wide calls.
        base_ = fs::temp_directory_path() / (std::string("varnel-win-") + test->name());
        base_ += fs::path(u8"-\u00e9t\u00e9");
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path base_;
};

TEST_F(WinSettingsStorage, ConfigFolderIsTheRoamingAppDataFolder)
{
    WinConfigStorage storage;
    auto folder = storage.user_config_dir();
    ASSERT_TRUE(folder) << folder.error();
    wchar_t appdata[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
    EXPECT_TRUE(fs::equivalent(*folder, fs::path(appdata))) << folder->string();
}

TEST_F(WinSettingsStorage, SavedFileHoldsExactlyTheWriterBytesAndNoTemporary)
{
    FolderOnWinStorage storage(base_);
    SettingsFile settings(storage);
    ASSERT_TRUE(settings.save(Json{{"b", 1}, {"a", "\xC3\xA9"}}));
    ASSERT_TRUE(settings.save(Json{{"z", nullptr}, {"a", Json::array({1, 2})}}));

    const fs::path folder = base_ / "com.varnel.shell";
    // Line feeds only, no byte-order mark, no final line break: the file is not a text-mode write.
    EXPECT_EQ(read_bytes(folder / "config.json"), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"z\": null\n}");
    EXPECT_EQ(entries(folder), std::vector<fs::path>{"config.json"});  // no temporary left
    auto loaded = settings.load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, (Json{{"a", Json::array({1, 2})}, {"z", nullptr}}));
}

TEST_F(WinSettingsStorage, EachTemporaryIsFreshAndReplaceOverwritesInOneStep)
{
    WinConfigStorage storage;
    const fs::path target = base_ / "config.json";
    auto first = storage.write_temp_synced(target, "old");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(storage.replace_synced(*first, target));

    // Something planted under a guessable temporary name is neither opened nor touched.
    std::ofstream(base_ / "config.json.tmp", std::ios::binary) << "planted";
    auto second = storage.write_temp_synced(target, "new");
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*second, *first);
    EXPECT_EQ(second->parent_path(), base_);
    EXPECT_EQ(read_bytes(*second), "new");
    ASSERT_TRUE(storage.replace_synced(*second, target));
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(read_bytes(base_ / "config.json.tmp"), "planted");
    storage.discard(base_ / "config.json.tmp");
    EXPECT_EQ(entries(base_), std::vector<fs::path>{"config.json"});
}

TEST_F(WinSettingsStorage, FailuresCarryTheSystemTextAndKeepThePreviousFile)
{
    WinConfigStorage storage;
    auto no_folder = storage.write_temp_synced(base_ / "missing" / "config.json", "x");
    ASSERT_FALSE(no_folder);
    EXPECT_FALSE(no_folder.error().empty());
    EXPECT_EQ(no_folder.error().find("error "), std::string::npos) << "no system text: " << no_folder.error();

    auto kept = storage.write_temp_synced(base_ / "config.json", "kept");
    ASSERT_TRUE(kept);
    ASSERT_TRUE(storage.replace_synced(*kept, base_ / "config.json"));
    auto no_source = storage.replace_synced(base_ / "config.json.tmp", base_ / "config.json");
    ASSERT_FALSE(no_source);
    EXPECT_FALSE(no_source.error().empty());
    EXPECT_EQ(read_bytes(base_ / "config.json"), "kept");

    // A folder where the settings file should be: the save's rename fails, the load's read too.
    FolderOnWinStorage folder_storage(base_);
    SettingsFile settings(folder_storage);
    fs::create_directories(base_ / "com.varnel.shell" / "config.json");
    auto saved = settings.save(Json::object());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().rfind("rename: ", 0), 0u) << saved.error();
    EXPECT_EQ(entries(base_ / "com.varnel.shell"), std::vector<fs::path>{"config.json"});  // temporary discarded
    auto loaded = settings.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().rfind("read: ", 0), 0u) << loaded.error();
}

}  // namespace
}  // namespace varnel
