// SPDX-License-Identifier: MIT
#include "settings/posix_config_storage.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "settings/settings_file.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The durable save on a real folder: what lands on disk, and what a planted link cannot reach.
class PosixSettingsSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        base_ = fs::temp_directory_path() /
                ("varnel-storage-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(base_);
        fs::create_directories(folder());
        setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path folder() const { return base_ / "com.varnel.shell"; }
    fs::path file() const { return folder() / "config.json"; }
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()));
    }

    fs::path base_;
    PosixConfigStorage storage_;
    SettingsFile settings_{storage_};
};

TEST_F(PosixSettingsSave, LinksPlantedAtTemporaryNamesAreNeverFollowed)
{
    const fs::path victim = base_ / "victim.txt";
    std::ofstream(victim) << "precious";
    // The names a save could have used before, and a dangling link for good measure.
    fs::create_symlink(victim, folder() / "config.json.tmp");
    fs::create_symlink(base_ / "nowhere", folder() / "config.json.tmp.new");

    ASSERT_TRUE(settings_.save(Json{{"v", 1}}));
    ASSERT_TRUE(settings_.save(Json{{"v", 2}}));

    EXPECT_EQ(read_text(victim), "precious");
    EXPECT_FALSE(fs::exists(base_ / "nowhere"));
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(read_text(file()), "{\n  \"v\": 2\n}");
    EXPECT_EQ(entries(), 3u) << "only the two planted links and config.json";
}

TEST_F(PosixSettingsSave, SavedFileIsPrivateAndTemporaryNamesDiffer)
{
    auto first = storage_.write_temp_synced(file(), "a");
    auto second = storage_.write_temp_synced(file(), "b");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), folder());
    EXPECT_EQ(read_text(*first), "a");
    storage_.discard(*first);
    storage_.discard(*second);
    EXPECT_EQ(entries(), 0u);

    const mode_t old_mask = ::umask(0);  // a permissive umask must not widen the file
    const auto saved = settings_.save(Json{{"k", "v"}});
    ::umask(old_mask);
    ASSERT_TRUE(saved) << saved.error();
    struct stat info{};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PosixSettingsSave, FailuresLeaveNoTemporaryFileAndTheOldFileIntact)
{
    ASSERT_TRUE(settings_.save(Json{{"keep", true}}));
    const std::string before = read_text(file());

    // A write into a folder that is not there fails with the system's text.
    auto missing = storage_.write_temp_synced(base_ / "gone" / "config.json", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");

    // A rename onto a non-empty folder fails; the fresh temporary file goes with it.
    const fs::path blocked = folder() / "blocked";
    fs::create_directories(blocked / "inside");
    auto temp = storage_.write_temp_synced(blocked, "x");
    ASSERT_TRUE(temp);
    EXPECT_FALSE(storage_.replace_synced(*temp, blocked));
    storage_.discard(*temp);
    EXPECT_FALSE(fs::exists(*temp));
    EXPECT_EQ(read_text(file()), before);
}

}  // namespace
}  // namespace varnel
