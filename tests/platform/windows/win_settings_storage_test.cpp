// SPDX-License-Identifier: MIT
#include "settings/win_config_storage.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "settings/settings_file.hpp"
#include "util/win_text.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// Checks on real files how settings reach the disk: the bytes are written to a temporary file,
// which is then renamed over the old one. Some tests call WinConfigStorage directly; others go
// through SettingsFile, with FolderOnWinStorage pointing it at a folder made for the test. The
// fixture clears that folder before and after each test, so no result depends on an earlier run.
std::string read_bytes(const fs::path& path)
{
    // Binary mode matters: a text-mode read would turn CR LF into LF and hide wrong line endings.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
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
        // += joins the text to the folder's name without a separator, where /= would start a
        // subfolder.
        base_ += fs::path(u8"-\u00e9t\u00e9");
        // Removes what an interrupted run may have left; a missing folder is not an error here.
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
    // equivalent compares the folders themselves, not their spelling, and needs both to exist.
    EXPECT_TRUE(fs::equivalent(*folder, fs::path(appdata))) << folder->string();
}

TEST_F(WinSettingsStorage, SavedFileHoldsExactlyTheWriterBytesAndNoTemporary)
{
    FolderOnWinStorage storage(base_);
    SettingsFile settings(storage);
    ASSERT_TRUE(settings.save(Json{{"b", 1}, {"a", "\xC3\xA9"}}));
    // The second save meets an existing file and must replace it whole: key "b" from the first is
    // gone. Keys come out sorted, "a" before "z", whatever order they were given in.
    ASSERT_TRUE(settings.save(Json{{"z", nullptr}, {"a", Json::array({1, 2})}}));

    // SetUp makes only base_, so the save has to create this subfolder itself.
    const fs::path folder = base_ / "com.varnel.shell";
    // Line feeds only, no byte-order mark, no final line break: the file is not a text-mode write.
    EXPECT_EQ(read_bytes(folder / "config.json"), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"z\": null\n}");
    EXPECT_FALSE(fs::exists(folder / "config.json.tmp"));
    auto loaded = settings.load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, (Json{{"a", Json::array({1, 2})}, {"z", nullptr}}));
}

TEST_F(WinSettingsStorage, ReplaceOverwritesAnExistingFileInOneStep)
{
    WinConfigStorage storage;
    ASSERT_TRUE(storage.write_synced(base_ / "config.json", "old"));
    ASSERT_TRUE(storage.write_synced(base_ / "config.json.tmp", "new"));
    ASSERT_TRUE(storage.replace_synced(base_ / "config.json.tmp", base_ / "config.json"));
    EXPECT_EQ(read_bytes(base_ / "config.json"), "new");
    EXPECT_FALSE(fs::exists(base_ / "config.json.tmp"));
}

TEST_F(WinSettingsStorage, FailuresCarryTheSystemTextAndKeepThePreviousFile)
{
    WinConfigStorage storage;
    // write_synced does not create parent folders, so the absent "missing" folder makes it fail.
    auto no_folder = storage.write_synced(base_ / "missing" / "config.json.tmp", "x");
    ASSERT_FALSE(no_folder);
    EXPECT_FALSE(no_folder.error().empty());
    // An "error " in the message is taken to mean that a bare code was reported in place of the
    // system's text.
    EXPECT_EQ(no_folder.error().find("error "), std::string::npos) << "no system text: " << no_folder.error();

    ASSERT_TRUE(storage.write_synced(base_ / "config.json", "kept"));
    // No temporary file was written in this test, so the rename has no source; the target must
    // keep its content.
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
    // rfind with position 0 matches only at the start. The prefix names the step that failed, here
    // the rename and not the write before it.
    EXPECT_EQ(saved.error().rfind("rename: ", 0), 0u) << saved.error();
    auto loaded = settings.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().rfind("read: ", 0), 0u) << loaded.error();
}

}  // namespace
}  // namespace varnel
