// SPDX-License-Identifier: MIT
#include "settings/settings_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "settings/settings_writer.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// Real files in a fresh folder, plain (unsynced) writes, and failures on demand.
class FolderStorage : public ConfigStorage {
public:
    // Takes the folder by value and moves it in, so the fixture's own copy stays usable for its
    // path helpers and for cleanup.
    explicit FolderStorage(fs::path base) : base_(std::move(base)) {}

    // Each failure switch is checked before anything else happens, so a failing call leaves the
    // disk untouched. The message goes back bare, so a prefix such as "app_config_dir: " in a
    // test's expected error has to be added by SettingsFile.
    Result<fs::path> user_config_dir() override
    {
        if (fail_dir) {
            return make_error(*fail_dir);
        }
        return base_;
    }
    Result<fs::path> write_temp_synced(const fs::path& target, std::string_view text) override
    {
        if (fail_write) {
            return make_error(*fail_write);
        }
        // The temporary file sits beside its target, config.json becoming config.json.test.tmp, so
        // the later rename stays inside one folder and a leftover shows up when a test counts the
        // folder's entries.
        fs::path temp = target;
        temp += ".test.tmp";
        // The stream is closed when this function returns, which flushes the text before the
        // caller can rename the file. Truncation drops whatever an earlier temporary file of the
        // same name held.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        return temp;
    }
    Result<void> replace_synced(const fs::path& from, const fs::path& to) override
    {
        if (fail_rename) {
            return make_error(*fail_rename);
        }
        // Renaming onto an existing file replaces it, which is what lets a second save succeed.
        fs::rename(from, to);
        return {};
    }
    // Removing a path that does not exist only returns false, so discarding twice does no harm.
    void discard(const fs::path& path) override { fs::remove(path); }

    // An empty optional means the call works. A set one stays in force until reset, so a test must
    // clear fail_write before it can reach a rename failure.
    std::optional<std::string> fail_dir;
    std::optional<std::string> fail_write;
    std::optional<std::string> fail_rename;

private:
    fs::path base_;
};

// A fresh folder per test, named after it so parallel runs of different tests never meet.
fs::path fresh_base()
{
    // Test info exists only while a test is running. The fixture's base_ initialiser meets that,
    // because the framework constructs the fixture as part of running its test.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("varnel-settings-") + test->test_suite_name() + "-" + test->name();
    for (char& c : name) {
        // Parameterised tests have slashes in both names: SettingsFiles/SettingsLoadTest with
        // Loads/ZeroBytes ends in SettingsFiles-SettingsLoadTest-Loads-ZeroBytes. Left in, the
        // slashes would make nested folders, and cleanup would remove only the innermost.
        if (c == '/') {
            c = '-';
        }
    }
    const fs::path base = fs::temp_directory_path() / name;
    // A run that was killed before its cleanup may have left files under the same name.
    fs::remove_all(base);
    fs::create_directories(base);
    return base;
}

class SettingsFileTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(base_); }

    fs::path folder() const { return base_ / "com.varnel.shell"; }
    fs::path file() const { return folder() / "config.json"; }
    // Writes around SettingsFile, so it has to create the folder itself. The unnamed stream closes
    // at the end of its statement, and the bytes are in the file before the test calls load.
    void put_file(const std::string& bytes)
    {
        fs::create_directories(folder());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::string file_text() const
    {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Declaration order matters here: storage_ is built from base_, and settings_ from storage_.
    // Tests switch failures on in storage_ afterwards and expect settings_ to notice, so both must
    // refer to the same object.
    fs::path base_ = fresh_base();
    FolderStorage storage_{base_};
    SettingsFile settings_{storage_};
};

// Only the base folder exists at this point, so the application folder has to come from load
// itself.
TEST_F(SettingsFileTest, FirstLoadCreatesTheFolderAndGivesAnEmptyObject)
{
    auto loaded = settings_.load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, Json::object());
    EXPECT_TRUE(fs::is_directory(folder()));
}

TEST_F(SettingsFileTest, SaveWritesSortedIndentedTextAndLoadGivesItBack)
{
    // The keys are given out of order, b before a and y before x, so sorted output cannot come
    // from merely keeping the input's order.
    const Json page = Json::parse(R"({"b":{"y":1,"x":[true,null]},"a":"é"})");
    ASSERT_TRUE(settings_.save(page));
    EXPECT_EQ(file_text(), "{\n  \"a\": \"é\",\n  \"b\": {\n    \"x\": [\n      true,\n      null\n    ],\n"
                           "    \"y\": 1\n  }\n}");
    auto loaded = settings_.load();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->dump(), R"({"a":"é","b":{"x":[true,null],"y":1}})");
}

TEST_F(SettingsFileTest, SecondSaveReplacesTheFirstAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(settings_.save(Json{{"n", 1}}));
    ASSERT_TRUE(settings_.save(nullptr));
    EXPECT_EQ(file_text(), "null");
    // Counts every entry in the folder: one is config.json alone, while a leftover temporary file
    // would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
    auto loaded = settings_.load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->is_null());  // a stored null is not read as {}
}

// Fails the save at two stages. The write failure comes before a temporary file exists, the rename
// failure after one has been written, so only the second also needs cleaning up.
TEST_F(SettingsFileTest, FailedWriteOrRenameKeepsThePreviousFile)
{
    ASSERT_TRUE(settings_.save(Json{{"keep", true}}));
    const std::string before = file_text();

    storage_.fail_write = "No space left on device";
    auto written = settings_.save(Json{{"lost", 1}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "write: No space left on device");
    EXPECT_EQ(file_text(), before);

    storage_.fail_write.reset();
    storage_.fail_rename = "Permission denied";
    auto renamed = settings_.save(Json{{"lost", 2}});
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), "rename: Permission denied");
    EXPECT_EQ(file_text(), before);
    // The temporary file of the failed rename is gone too.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, FolderErrorsCarryTheirPrefix)
{
    storage_.fail_dir = "no home";
    auto no_dir = settings_.load();
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error(), "app_config_dir: no home");
    auto no_dir_save = settings_.save(nullptr);
    ASSERT_FALSE(no_dir_save);
    EXPECT_EQ(no_dir_save.error(), "app_config_dir: no home");

    storage_.fail_dir.reset();
    // A plain file now holds the folder's name, so creating the directory must fail.
    std::ofstream(folder()) << "a file where the folder should be";
    auto blocked = settings_.save(nullptr);
    ASSERT_FALSE(blocked);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check. The rest of the message is left open because the system's wording varies.
    EXPECT_EQ(blocked.error().rfind("create dir: ", 0), 0u) << blocked.error();
}

TEST_F(SettingsFileTest, SettingsFileThatIsAFolderFailsToRead)
{
    // Puts a directory where config.json belongs. The path exists, so this must be reported as an
    // error and not taken for a missing file that loads as an empty object.
    fs::create_directories(file());
    auto loaded = settings_.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().rfind("read: ", 0), 0u) << loaded.error();
}

TEST_F(SettingsFileTest, StringThatIsNotUtf8CannotBeSaved)
{
    // Byte C3 opens a two-byte sequence, but 28 is a plain parenthesis and not a continuation
    // byte.
    auto saved = settings_.save(Json{{"k", std::string("\xC3\x28")}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().rfind("serialize: ", 0), 0u) << saved.error();
    // Serialising has to fail before the target is touched, otherwise a bad value could replace
    // good settings.
    EXPECT_FALSE(fs::exists(file()));
}

// What a file on disk, written by hand or damaged, loads as.
struct LoadCase {
    const char* name;
    std::string bytes;
    const char* expect_json;   // the loaded value, compact; nullptr when an error is expected
    const char* error_prefix;  // the error's start
};

// Combines the settings fixture with a table row, so each row gets its own folder and storage.
class SettingsLoadTest : public SettingsFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoadTest, Loads)
{
    const LoadCase& c = GetParam();
    put_file(c.bytes);
    auto loaded = settings_.load();
    // A row fills in either expect_json or error_prefix, and a null expect_json selects the error
    // branch.
    if (c.expect_json != nullptr) {
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->dump(), c.expect_json);
    } else {
        ASSERT_FALSE(loaded) << loaded->dump();
        EXPECT_EQ(loaded.error().rfind(c.error_prefix, 0), 0u) << loaded.error();
    }
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFiles, SettingsLoadTest,
    ::testing::Values(
        LoadCase{"ZeroBytes", "", "{}", nullptr},
        LoadCase{"BlanksAndLineBreaks", " \n\t\r\n ", "{}", nullptr},
        LoadCase{"UnicodeBlanks", "\xC2\xA0\xE3\x80\x80\n", "{}", nullptr},
        LoadCase{"ByteOrderMark", "\xEF\xBB\xBF{}", nullptr, "parse: "},
        LoadCase{"Truncated", "{\n  \"a\": ", nullptr, "parse: "},
        LoadCase{"TwoValues", "{} {}", nullptr, "parse: "},
        LoadCase{"NotUtf8", "{\"a\": \"\xFF\"}", nullptr, "read: "},
        LoadCase{"NumberBeyondADouble", "[1.8e308]", nullptr, "parse: "},
        LoadCase{"DuplicateKeyKeepsTheLast", R"({"a": 1, "a": 2})", R"({"a":2})", nullptr},
        LoadCase{"MembersComeBackSorted", R"({"b": 1, "a": {"d": 0, "c": 0}})", R"({"a":{"c":0,"d":0},"b":1})",
                 nullptr},
        LoadCase{"NullStaysNull", "null", "null", nullptr},
        LoadCase{"ScalarWithSpaceAround", "\n 42 \n", "42", nullptr}),
    [](const ::testing::TestParamInfo<LoadCase>& row) { return std::string(row.param.name); });

TEST_F(SettingsFileTest, ParseErrorNamesTheLine)
{
    // The word oops stands on the third line of this text, after the brace and the "a" member.
    put_file("{\n  \"a\": 1,\n  oops\n}");
    auto loaded = settings_.load();
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("line 3"), std::string::npos) << loaded.error();
}

// The exact text the writer produces.
struct WriterCase {
    const char* name;
    Json value;
    const char* text;
};

class SettingsWriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(SettingsWriterTest, Writes)
{
    auto text = write_settings_json(GetParam().value);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, GetParam().text);
}

// The number rows mark where the format changes. 18446744073709551615 is the largest unsigned
// 64-bit integer and is written in full; the double 18446744073709551616.0 is one past it and gets
// an exponent instead.
INSTANTIATE_TEST_SUITE_P(
    SettingsValues, SettingsWriterTest,
    ::testing::Values(
        WriterCase{"Null", nullptr, "null"},
        WriterCase{"EmptyContainers", Json{{"a", Json::array()}, {"o", Json::object()}},
                   "{\n  \"a\": [],\n  \"o\": {}\n}"},
        WriterCase{"MembersByBytesNotByInsertion", Json::parse(R"({"é":1,"b":2,"B":3,"a":4,"aa":5})"),
                   "{\n  \"B\": 3,\n  \"a\": 4,\n  \"aa\": 5,\n  \"b\": 2,\n  \"é\": 1\n}"},
        WriterCase{"NestedIndent", Json::parse(R"([[1],{"k":[]}])"),
                   "[\n  [\n    1\n  ],\n  {\n    \"k\": []\n  }\n]"},
        WriterCase{"Integers", Json::parse("[0,-1,18446744073709551615,-9223372036854775808]"),
                   "[\n  0,\n  -1,\n  18446744073709551615,\n  -9223372036854775808\n]"},
        WriterCase{"IntegralDoublesLoseTheFraction", Json::array({100.0, -3.0, 1e15}),
                   "[\n  100,\n  -3,\n  1000000000000000\n]"},
        WriterCase{"ShortestExactDoubles", Json::array({0.1, 1.0 / 3.0, 2.5e-7, 1e300}),
                   "[\n  0.1,\n  0.3333333333333333,\n  2.5e-07,\n  1e+300\n]"},
        WriterCase{"IntegralButPast64Bits", Json::array({18446744073709551616.0, -1e19}),
                   "[\n  1.8446744073709552e+19,\n  -1e+19\n]"},
        WriterCase{"NegativeZeroKeepsItsSign", Json::array({-0.0}), "[\n  -0.0\n]"},
        WriterCase{"OnlyRequiredEscapes", Json(std::string("q\"b\\s/\n\t\x01\x7F é€😀")),
                   "\"q\\\"b\\\\s/\\n\\t\\u0001\x7F é€😀\""}),
    [](const ::testing::TestParamInfo<WriterCase>& row) { return std::string(row.param.name); });

TEST(SettingsWriterText, WrittenNumbersReadBackToTheSameValue)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal is already
    // 9007199254740992 before it is written.
    const Json values = Json::array({0.1, 1e-300, 123456.789, 9007199254740993.0, -2.2250738585072014e-308});
    auto text = write_settings_json(values);
    ASSERT_TRUE(text);
    const Json back = Json::parse(*text);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Both sides are read as double because an integral double is written without a fraction
        // and so parses back as an integer.
        EXPECT_EQ(back[i].get<double>(), values[i].get<double>()) << i;
    }
}

}  // namespace
}  // namespace varnel
