// SPDX-License-Identifier: MIT
// Reading PNG files into frames (varnel-hudread): errors say what is wrong with the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "hud_platform.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

const fs::path kCrop = fs::path(TEST_DATA_DIR) / "hud" / "hud_410x65_00_red.png";

struct PngCase {
    const char* name;
    // Because empty content means no file is written, a zero-length file can't be expressed as a
    // case here.
    std::string content;  // written to a temporary file; empty: no file at all
    const char* error;    // what follows "PATH: ", or its start
};

// Returns at most the first `keep` bytes; a larger `keep` gives the whole file, and a crop that
// can't be opened gives an empty string.
std::string crop_bytes(std::size_t keep)
{
    std::ifstream file(kCrop, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.substr(0, keep);
}

class PngFrameErrors : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngFrameErrors, NameTheFileAndWhatIsWrong)
{
    const auto& c = GetParam();
    // The process id and the case name keep test processes running at once, and cases within one,
    // off each other's files.
    const fs::path path = fs::temp_directory_path() / ("png-frame-" + std::to_string(::getpid()) + "-" + c.name);
    if (!c.content.empty()) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(path, std::ios::binary) << c.content;
    }
    const auto frame = load_png_frame(path.string());
    // Removed before the assertions, since a failing ASSERT returns at once and would leave the
    // file behind. For "missing" there is nothing to remove, which is not an error.
    fs::remove(path);
    ASSERT_FALSE(frame.ok());
    EXPECT_TRUE(frame.error().starts_with(path.string() + ": " + c.error)) << frame.error();
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngFrameErrors,
    ::testing::Values(PngCase{"missing", "", "cannot open: No such file or directory"},
                      PngCase{"text", "not an image at all\n", "not a PNG"},
                      PngCase{"jpeg", "\xFF\xD8\xFF\xE0", "not a PNG"},
                      PngCase{"shorter_than_a_signature", "\x89PNG", "not a PNG"},
                      PngCase{"cut_off", crop_bytes(200), "damaged PNG ("}),
    [](const ::testing::TestParamInfo<PngCase>& row) { return std::string(row.param.name); });

TEST(PngFrame, ReadsACropAsOpaqueBgrx)
{
    const auto frame = load_png_frame(kCrop.string());
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ(frame->width, 410U);
    EXPECT_EQ(frame->height, 65U);
    // Four bytes per pixel with no row padding: 410 * 65 * 4 = 106600.
    ASSERT_EQ(frame->pixels.size(), 410U * 65U * 4U);
    EXPECT_EQ(frame->pixels[3], 255);
}

}  // namespace
}  // namespace varnel
