// SPDX-License-Identifier: MIT
// The log file: lines appended as they come, the file bounded by rotating into one previous file.

#include "shell/win_log_file.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace varnel::win {
namespace {

// Binary mode leaves line ends untranslated, so the comparison sees the bytes as written. A
// missing file reads as an empty string.
std::string read(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps test runs going on at the same time apart. Neither this folder nor
        // `logs` in it exists when a test begins, so the log has to make both levels.
        folder_ = std::filesystem::path(temp) / ("varnel-log-test-" + std::to_string(GetCurrentProcessId())) / "logs";
        std::filesystem::remove_all(folder_.parent_path());
    }
    // The log is a local of the test body, so it is already destroyed when its folder is removed.
    void TearDown() override { std::filesystem::remove_all(folder_.parent_path()); }

    std::filesystem::path folder_;
};

TEST_F(LogFileTest, MakesItsFolderAndAppendsLines)
{
    LogFile log(folder_.wstring());
    log.write("varnel: one\n");
    log.write("varnel: two\n");
    EXPECT_EQ(read(log.path()), "varnel: one\nvarnel: two\n");
    EXPECT_FALSE(std::filesystem::exists(log.previous_path()));
}

TEST_F(LogFileTest, PastItsLimitKeepsOnePreviousFile)
{
    LogFile log(folder_.wstring(), 40);
    const std::string lines[] = {"varnel: line 1 ........\n", "varnel: line 2 ........\n",
                                 "varnel: line 3 ........\n"};  // 24 bytes each: one per file fits
    for (const auto& line : lines) {
        log.write(line);
    }
    EXPECT_EQ(read(log.path()), lines[2]);
    EXPECT_EQ(read(log.previous_path()), lines[1]) << "the oldest is dropped, the one before kept";
    EXPECT_LE(std::filesystem::file_size(log.path()), 40U);
}

}  // namespace
}  // namespace varnel::win
