// SPDX-License-Identifier: MIT
// The Tesseract engine and the recognition rules on saved HUD crops, and the diagnostic tool.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hud_platform.hpp"
#include "hud_recog/hud_recogniser.hpp"
#include "common/ocr/ocr_languages.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

const fs::path kCrops = fs::path(TEST_DATA_DIR) / "hud";

struct LanguageCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
};

class OcrLanguageOrder : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(OcrLanguageOrder, PortugueseThenEnglishThenTheUsersLanguages)
{
    const auto& env = GetParam().env;
    const auto candidates = ocr_language_candidates([&env](const char* name) -> const char* {
        const auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(candidates, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, OcrLanguageOrder,
    ::testing::Values(LanguageCase{"no_locale", {}, {"por", "eng"}},
                      LanguageCase{"c_locale", {{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}}, {"por", "eng"}},
                      LanguageCase{"german_lang", {{"LANG", "de_DE.UTF-8"}}, {"por", "eng", "deu"}},
                      LanguageCase{"language_list_first",
                                   {{"LANGUAGE", "fr:nl_BE"}, {"LC_ALL", "pl_PL"}, {"LANG", "de_DE.UTF-8"}},
                                   {"por", "eng", "fra", "nld", "pol", "deu"}},
                      LanguageCase{"repeats_dropped", {{"LANGUAGE", "en_GB:pt_PT"}, {"LANG", "en_US.UTF-8"}},
                                   {"por", "eng"}},
                      LanguageCase{"unknown_tag", {{"LANG", "xx_YY"}}, {"por", "eng"}}),
    [](const auto& row) { return std::string(row.param.name); });

// tests/data/hud/manifest.tsv: file, category, value ("-" for none), half, status ("-" when no
// value and either "no-text" or "no-red-detected" will do). After the first few, one crop per category
// of the generated set (fonts, sizes, label styles, red shades, sceneries, blur), each one that
// the engine misread before the images were prepared for it. The last few need the crop's
// colours, the text's outline or more readings: red scenery of another shade joined to the number
// (1206 read as 12060) or standing left of it as a minus sign (1399 as -1399), a thin font whose
// "3" and "8" come apart into two pieces each (604738 as 6047), a lone red blob of scenery with no
// outline (read as 1), a monospaced minus sign far from its digits, read as a word of its own
// (-466 as 466), a digit misread at one glyph height but not at two others (55043 as 95043),
// blurred text whose thin strokes the mask loses ("82MIL" as 8711), and a list of white values
// whose last one is misread in the whole crop but not on its light text line (1191 as 1194).
// The "fam_" crops come from the independent HUD families (tools/hud_families), one per kind of
// HUD that gave wrong values before the line's shapes had to bear a value out: bright red digits
// on blurred red and orange scenery, a diamond before the number, a minus sign beside a symbol,
// thin pale-red digits at 768p, dark red digits with a shadow beside a white number, a lone
// digit, a short value joined to its label on red scenery; and two pixel-font values the engine
// misread with confidence: a digit the line left out (its ink lies before the digits read) and a
// zero read as the eight beside it (two glyphs alike read as two digits); last, bright red digits
// on scenery of other reds that the colour rule lets through with them, read from the mask
// narrowed to the digits' colour, and such a line whose last digit joins scenery of its own colour
// (447 as 44). Where the shapes do not bear the reading out, the reader refuses ("no-text", no
// value) rather than guess.
struct CropRow {
    std::string file;
    std::string category;
    std::optional<std::int32_t> value;
    std::string status;
};

void PrintTo(const CropRow& row, std::ostream* out)
{
    *out << row.file;
}

std::vector<CropRow> manifest()
{
    std::vector<CropRow> rows;
    std::ifstream in(kCrops / "manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        CropRow row;
        std::string value;
        std::string half;
        fields >> row.file >> row.category >> value >> half >> row.status;
        if (value != "-") {
            row.value = std::stoi(value);
        }
        rows.push_back(row);
    }
    return rows;
}

class SavedCrop : public ::testing::TestWithParam<CropRow> {
protected:
    static OcrEngineCell& engines()
    {
        static OcrEngineCell cell(create_ocr_engine);
        return cell;
    }
};

TEST_P(SavedCrop, ReadsTheValueWithItsOutcome)
{
    ASSERT_NE(engines().get(), nullptr) << "no OCR language installed";
    const auto& row = GetParam();
    auto crop = load_png_frame((kCrops / row.file).string());
    ASSERT_TRUE(crop.ok()) << crop.error();
    const auto reading = recognise_hud(*crop, engines());
    SCOPED_TRACE(row.file + " -> " + to_json(reading).dump());
    EXPECT_EQ(reading.value, row.value);
    if (row.value || row.status != "-") {
        EXPECT_EQ(reading.status, row.status);
    } else {
        // Scenery may or may not give the unfiltered pass a word; never a value.
        EXPECT_TRUE(reading.status == "no-text" || reading.status == "no-red-detected") << reading.status;
    }
}

INSTANTIATE_TEST_SUITE_P(HardCases, SavedCrop, ::testing::ValuesIn(manifest()), [](const auto& row) {
    std::string name = row.param.file.substr(0, row.param.file.find('.'));
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
});

TEST(TesseractOcr, RedPassSeesOnlyTheRedNumber)
{
    OcrEngineCell engines(create_ocr_engine);
    auto crop = load_png_frame((kCrops / "hud_410x65_00_red.png").string());
    ASSERT_TRUE(crop.ok());
    const auto reading = recognise_hud(*crop, engines);
    const auto red_part = reading.words.substr(reading.words.find("||RED: ") + 7);
    EXPECT_EQ(red_part.find("1220"), 0u) << reading.words;
    EXPECT_EQ(red_part.find("1"), red_part.rfind("1220")) << "no white digits in the red pass: " << reading.words;
}

std::string run(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        out += buffer;
    }
    return out;
}

TEST(HudReadTool, PrintsTheReadingForACropAndForAWholeFrame)
{
    const fs::path tool = fs::path(TEST_BINARY_DIR) / "tools/hudread/varnel-hudread";
    const fs::path maker = fs::path(TEST_BINARY_DIR) / "tools/fake_game/varnel-make-hud-crops";
    if (!fs::exists(tool) || !fs::exists(maker)) {
        GTEST_SKIP() << "tools not built";
    }
    const auto bare = Json::parse(run(tool.string() + " " + (kCrops / "hud_576x91_01_bare.png").string()));
    EXPECT_EQ(bare["value"], 1119) << bare.dump();
    EXPECT_EQ(bare["status"], "ok");
    EXPECT_NE(bare["words"].get<std::string>().find("||RED: 1119"), std::string::npos) << bare.dump();

    const fs::path frame = fs::temp_directory_path() / ("hud-frame-" + std::to_string(::getpid()) + ".png");
    ASSERT_EQ(std::system((maker.string() + " --frame " + frame.string() + " 1347").c_str()), 0);
    const auto whole = Json::parse(run(tool.string() + " --frame " + frame.string()));
    EXPECT_EQ(whole["value"], 1347) << whole.dump();
    EXPECT_EQ(whole["status"], "ok");
    // Too small for a HUD region: the shell would report no frame.
    ASSERT_EQ(std::system((maker.string() + " --frame " + frame.string() + " 5 10x10").c_str()), 0);
    EXPECT_EQ(run(tool.string() + " --frame " + frame.string()),
              "{\"value\":null,\"status\":\"no-frame\",\"words\":\"\"}\n");
    fs::remove(frame);

    EXPECT_NE(run(tool.string() + " /nonexistent.png 2>&1").find("/nonexistent.png"), std::string::npos);
}

// The lines of a run of several images: path -> the fields after it.
std::map<std::string, std::vector<std::string>> lines_by_path(const std::string& out)
{
    std::map<std::string, std::vector<std::string>> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) {
            fields.push_back(field);
        }
        if (!fields.empty()) {
            const std::string path = fields.front();
            fields.erase(fields.begin());
            lines[path] = fields;
        }
    }
    return lines;
}

TEST(HudReadTool, ReadsManyImagesInOneRunAsItReadsEachAlone)
{
    const fs::path tool = fs::path(TEST_BINARY_DIR) / "tools/hudread/varnel-hudread";
    if (!fs::exists(tool)) {
        GTEST_SKIP() << "tool not built";
    }
    const std::string red = (kCrops / "hud_410x65_00_red.png").string();
    const std::string none = (kCrops / "hud_576x91_03_none.png").string();
    const std::string list = (kCrops / "hud_576x91_07_list.png").string();
    const std::string missing = "/nonexistent-crop.png";
    std::map<std::string, std::string> alone;
    for (const auto& path : {red, none, list}) {
        alone[path] = run(tool.string() + " " + path);
        alone[path].pop_back();  // the line end
    }

    // Several images on the command line: one "path<TAB>reading" line each, in order.
    const auto several = lines_by_path(run(tool.string() + " " + red + " " + none));
    ASSERT_EQ(several.size(), 2u);
    EXPECT_EQ(several.at(red), std::vector<std::string>{alone[red]});
    EXPECT_EQ(several.at(none), std::vector<std::string>{alone[none]});

    // A list with a Windows line end, a blank line and a file that is not there: that one is named
    // on stderr, the others are still read, timed, and the status says something failed.
    const fs::path listing = fs::temp_directory_path() / ("hud-list-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(listing) << red << "\r\n\n" << missing << "\n" << list << "\n";
    const fs::path errors = listing.string() + ".err";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen((tool.string() + " --timed --files " + listing.string() + " 2>" + errors.string()).c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        out += buffer;
    }
    const int status = pclose(pipe.release());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto timed = lines_by_path(out);
    ASSERT_EQ(timed.size(), 2u) << out;
    for (const auto& path : {red, list}) {
        ASSERT_EQ(timed.at(path).size(), 2u) << out;
        EXPECT_GT(std::stod(timed.at(path)[0]), 0.0);
        EXPECT_EQ(timed.at(path)[1], alone[path]);
    }
    std::ifstream said(errors);
    const std::string stderr_text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    EXPECT_NE(stderr_text.find(missing), std::string::npos) << stderr_text;
    fs::remove(listing);
    fs::remove(errors);

    // A list and images together, --timed with --capture, and a list without its name are refused.
    const std::vector<std::string> refused{" --files " + listing.string() + " " + red, " --capture --timed", " --files"};
    for (const auto& args : refused) {
        EXPECT_EQ(WEXITSTATUS(std::system((tool.string() + args + " 2>/dev/null").c_str())), 2) << args;
    }
}

}  // namespace
}  // namespace varnel
