// SPDX-License-Identifier: MIT
// The pages' path operations in both styles, whatever the system running the tests: the posix
// style as Node's path.posix, the windows style as its path.win32 (drive letters, drive-relative
// paths, UNC roots, both separators read and `\` written).
#include "bridge/path_ops.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varnel {
namespace {

// Runs tables of inputs through the path functions, each row naming its style so that both are
// checked on one machine. PathCase carries the rows whose result is a text or a flag, and a
// parameterised fixture per function compares the result with the expected value. The path_resolve
// rows run through two tests, one with a working folder that can be read and one where reading it
// fails. The last test leaves the tables and uses the real working folder in the native style.
constexpr auto posix = PathStyle::posix;
constexpr auto windows = PathStyle::windows;

// In and Out let one row type serve text to text, list of parts to text, and text to flag. Rows
// are filled by position, so the order of the fields matters to the tables below.
template <class In, class Out>
struct PathCase {
    const char* name;
    PathStyle style;
    In input;
    Out expected;
};

// The style prefix lets both styles use the same row name: "empty" gives posix_empty and
// windows_empty. Within one style of a table the names must differ, since GoogleTest rejects
// duplicates. A row type needs only the fields style and name to be used here.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& row)
{
    return std::string(row.param.style == posix ? "posix_" : "windows_") + row.param.name;
}

using TextCase = PathCase<std::string, std::string>;

// --- normalize ---

class PathNormalize : public ::testing::TestWithParam<TextCase> {};

TEST_P(PathNormalize, MatchesNode)
{
    EXPECT_EQ(path_normalize(GetParam().input, GetParam().style), GetParam().expected);
}

// A ".." removes the name before it; a surplus one is kept in a relative path and dropped at a
// root. In "../a/../../b" the second ".." cancels a and the third stays, giving "../../b", while
// "/../a" gives "/a". "C:" has a drive but no root, so it becomes "C:." and not "C:\". "//server/"
// names no share, so it is no UNC root and its double separator shrinks to one. The share of a
// full UNC root cannot be climbed out of.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathNormalize,
    ::testing::Values(
        TextCase{"dots_and_doubles", posix, "/foo/bar//baz/asdf/quux/..", "/foo/bar/baz/asdf"},
        TextCase{"empty", posix, "", "."},
        TextCase{"above_a_relative_start", posix, "../a/../../b", "../../b"},
        TextCase{"above_the_root", posix, "/../a", "/a"},
        TextCase{"trailing_kept", posix, "a/b/", "a/b/"},
        TextCase{"root_only", posix, "//", "/"},
        TextCase{"backslash_is_a_name", posix, "a\\..\\b", "a\\..\\b"},
        TextCase{"trailing_and_dots", windows, "C:\\temp\\\\foo\\bar\\..\\", "C:\\temp\\foo\\"},
        TextCase{"mixed_separators", windows, "C:////temp\\\\/\\/\\/foo/bar", "C:\\temp\\foo\\bar"},
        TextCase{"drive_only", windows, "C:", "C:."},
        TextCase{"drive_root", windows, "c:/", "c:\\"},
        TextCase{"drive_relative_above", windows, "C:..\\a", "C:..\\a"},
        TextCase{"drive_root_above", windows, "C:\\..\\a", "C:\\a"},
        TextCase{"unc_with_dots", windows, "//server/share/a/../b", "\\\\server\\share\\b"},
        TextCase{"unc_root_only", windows, "\\\\server\\share", "\\\\server\\share\\"},
        TextCase{"unc_root_kept_above", windows, "\\\\server\\share\\..\\..", "\\\\server\\share\\"},
        TextCase{"server_without_share", windows, "//server/", "\\server\\"},
        TextCase{"slash_root", windows, "/", "\\"},
        TextCase{"relative_above", windows, "a/b/../../..", ".."},
        TextCase{"empty", windows, "", "."},
        TextCase{"dot_slash", windows, "./", ".\\"}),
    case_name<TextCase>);

// --- join ---

using ListCase = PathCase<std::vector<std::string>, std::string>;

class PathJoin : public ::testing::TestWithParam<ListCase> {};

TEST_P(PathJoin, MatchesNode)
{
    EXPECT_EQ(path_join(GetParam().input, GetParam().style), GetParam().expected);
}

// Empty parts are skipped, and a list with nothing else in it gives ".". A UNC root arises only if
// the first non-empty part itself starts with two separators and a name: "//server" and "share"
// give "\\server\share\". "/" and "/foo" also put two separators side by side, but they shrink to
// one, as does a bare "//" followed by "server".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathJoin,
    ::testing::Values(
        ListCase{"parts_and_dots", posix, {"/foo", "bar", "baz/asdf", "quux", ".."}, "/foo/bar/baz/asdf"},
        ListCase{"nothing", posix, {}, "."},
        ListCase{"only_empty_parts", posix, {"", ""}, "."},
        ListCase{"empty_part_and_trailing", posix, {"a", "", "b/"}, "a/b/"},
        ListCase{"above_the_root", posix, {"/", "..", "x"}, "/x"},
        ListCase{"parts_and_dots", windows, {"C:\\foo", "bar", "baz\\asdf", "quux", ".."}, "C:\\foo\\bar\\baz\\asdf"},
        ListCase{"nothing", windows, {}, "."},
        ListCase{"only_empty_parts", windows, {"", ""}, "."},
        ListCase{"unc_from_server_and_share", windows, {"//server", "share"}, "\\\\server\\share\\"},
        ListCase{"leading_separators_are_not_unc", windows, {"/", "/foo"}, "\\foo"},
        ListCase{"bare_double_separator_is_not_unc", windows, {"//", "server"}, "\\server"},
        ListCase{"mixed_and_trailing", windows, {"a/b", "", "c\\"}, "a\\b\\c\\"}),
    case_name<ListCase>);

// --- is_absolute ---

using FlagCase = PathCase<std::string, bool>;

class PathIsAbsolute : public ::testing::TestWithParam<FlagCase> {};

TEST_P(PathIsAbsolute, MatchesNode)
{
    EXPECT_EQ(path_is_absolute(GetParam().input, GetParam().style), GetParam().expected);
}

// In the windows style a root makes a path absolute, with or without a drive, so "/a" counts. A
// drive alone does not: "C:" and "C:x" depend on the current folder of that drive. "//server" is
// absolute even without a share. In the posix style "C:\a" is just a relative name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathIsAbsolute,
    ::testing::Values(
        FlagCase{"rooted", posix, "/a", true},
        FlagCase{"relative", posix, "a", false},
        FlagCase{"empty", posix, "", false},
        FlagCase{"drive_is_a_name", posix, "C:\\a", false},
        FlagCase{"unc_forward", windows, "//server", true},
        FlagCase{"unc_back", windows, "\\\\server", true},
        FlagCase{"drive_forward", windows, "C:/foo/..", true},
        FlagCase{"drive_back", windows, "C:\\foo\\..", true},
        FlagCase{"rooted_on_no_drive", windows, "/a", true},
        FlagCase{"relative_back", windows, "bar\\baz", false},
        FlagCase{"relative_forward", windows, "bar/baz", false},
        FlagCase{"dot", windows, ".", false},
        FlagCase{"drive_only", windows, "C:", false},
        FlagCase{"drive_relative", windows, "C:x", false},
        FlagCase{"empty", windows, "", false}),
    case_name<FlagCase>);

// --- basename, dirname, extname ---

class PathBasename : public ::testing::TestWithParam<TextCase> {};

TEST_P(PathBasename, MatchesNode)
{
    EXPECT_EQ(path_basename(GetParam().input, GetParam().style), GetParam().expected);
}

// Trailing separators are ignored, so "/a/b/" gives "b". A drive prefix is never part of the name:
// "C:foo" gives "foo" and "C:" gives an empty text. A UNC root gets no such treatment and yields
// its share name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathBasename,
    ::testing::Values(
        TextCase{"file", posix, "/foo/bar/baz/asdf/quux.html", "quux.html"},
        TextCase{"trailing", posix, "/a/b/", "b"},
        TextCase{"root", posix, "/", ""},
        TextCase{"bare", posix, "a", "a"},
        TextCase{"backslash_is_a_name", posix, "C:\\foo.html", "C:\\foo.html"},
        TextCase{"drive_file", windows, "C:\\foo.html", "foo.html"},
        TextCase{"trailing_forward", windows, "C:/a/b/", "b"},
        TextCase{"drive_only", windows, "C:", ""},
        TextCase{"drive_root", windows, "C:\\", ""},
        TextCase{"drive_relative", windows, "C:foo", "foo"},
        TextCase{"unc_root", windows, "\\\\server\\share", "share"},
        TextCase{"mixed", windows, "a/b\\c", "c"},
        TextCase{"empty", windows, "", ""}),
    case_name<TextCase>);

class PathDirname : public ::testing::TestWithParam<TextCase> {};

TEST_P(PathDirname, MatchesNode)
{
    EXPECT_EQ(path_dirname(GetParam().input, GetParam().style), GetParam().expected);
}

// A root is its own parent, and a bare name has the parent ".". The drive stays without gaining a
// root: "C:foo" gives "C:", not "C:\". Below a UNC root the separator after the share is kept, yet
// the root itself comes back as it was written. Separators inside the result are not rewritten,
// unlike in path_normalize: "a/b\c\" gives "a/b".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathDirname,
    ::testing::Values(
        TextCase{"file", posix, "/foo/bar/baz/asdf/quux", "/foo/bar/baz/asdf"},
        TextCase{"under_root", posix, "/a", "/"},
        TextCase{"root", posix, "/", "/"},
        TextCase{"bare", posix, "a", "."},
        TextCase{"trailing", posix, "a/b/", "a"},
        TextCase{"backslash_is_a_name", posix, "a\\b", "."},
        TextCase{"file", windows, "C:\\foo\\bar\\baz", "C:\\foo\\bar"},
        TextCase{"under_drive_root", windows, "C:\\foo", "C:\\"},
        TextCase{"drive_root", windows, "C:\\", "C:\\"},
        TextCase{"drive_relative", windows, "C:foo", "C:"},
        TextCase{"drive_only", windows, "C:", "C:"},
        TextCase{"under_unc_root", windows, "\\\\server\\share\\a", "\\\\server\\share\\"},
        TextCase{"unc_root", windows, "\\\\server\\share", "\\\\server\\share"},
        TextCase{"mixed_and_trailing", windows, "a/b\\c\\", "a/b"},
        TextCase{"under_slash_root", windows, "\\a", "\\"},
        TextCase{"bare", windows, "a", "."},
        TextCase{"empty", windows, "", "."}),
    case_name<TextCase>);

class PathExtname : public ::testing::TestWithParam<TextCase> {};

TEST_P(PathExtname, MatchesNode)
{
    EXPECT_EQ(path_extname(GetParam().input, GetParam().style), GetParam().expected);
}

// The extension runs from the last dot of the last name, but a dot that opens the name does not
// count, so ".bashrc" has none. The drive is taken off first, which makes "C:.txt" a dot file as
// well. "index." ends in a dot and yields just that dot. In the posix style the backslash belongs
// to the name, so "a.b\c" has the extension ".b\c".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathExtname,
    ::testing::Values(
        TextCase{"last_of_several", posix, "a.b.c", ".c"},
        TextCase{"dot_file", posix, ".bashrc", ""},
        TextCase{"ends_with_dot", posix, "index.", "."},
        TextCase{"none", posix, "index", ""},
        TextCase{"dot_in_folder_only", posix, "/a.b/c", ""},
        TextCase{"trailing", posix, "a.b/", ".b"},
        TextCase{"backslash_is_a_name", posix, "a.b\\c", ".b\\c"},
        TextCase{"last_of_several", windows, "a.b.c", ".c"},
        TextCase{"dot_file", windows, ".bashrc", ""},
        TextCase{"ends_with_dot", windows, "index.", "."},
        TextCase{"drive_file", windows, "C:\\x\\file.txt", ".txt"},
        TextCase{"dot_in_folder_only", windows, "C:\\a.b\\c", ""},
        TextCase{"drive_relative", windows, "C:file.txt", ".txt"},
        TextCase{"drive_relative_dot_file", windows, "C:.txt", ""},
        TextCase{"mixed_and_trailing", windows, "a\\b.c/", ".c"},
        TextCase{"parent", windows, "..", ""}),
    case_name<TextCase>);

// --- resolve ---

struct ResolveCase {
    const char* name;
    PathStyle style;
    std::vector<std::string> input;
    std::string expected;
    // True where the parts do not settle both drive and root, so that path_resolve must ask for
    // the working folder. Both PathResolve tests read it or rely on it through the expected text.
    bool needs_working_folder;
};

// The working folder the cases resolve against: another drive than C: in the windows style.
std::string working_folder_for(PathStyle style) { return style == posix ? "/home/user" : "Z:\\work\\dir"; }

class PathResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(PathResolve, MatchesNodeAgainstTheWorkingFolder)
{
    const auto& row = GetParam();
    // The working folder is passed in as a function, not a value, so path_resolve can leave it
    // uncalled. The fixed answer keeps the expected texts independent of where the tests run.
    const auto resolved =
        path_resolve(row.input, row.style, [&]() -> Result<std::string> { return working_folder_for(row.style); });
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(*resolved, row.expected);
}

// Runs the same rows with a reader that always fails. The counter shows that the folder is read
// once where it is needed and not at all elsewhere. Where it is needed, the reader's error must
// come back unchanged; elsewhere the result must be right despite the broken reader.
TEST_P(PathResolve, NeedsTheWorkingFolderOnlyWhereThePartsLeaveItOpen)
{
    const auto& row = GetParam();
    int reads = 0;
    const auto resolved = path_resolve(row.input, row.style, [&]() -> Result<std::string> {
        ++reads;
        return make_error("cannot read the working folder: gone");
    });
    EXPECT_EQ(reads, row.needs_working_folder ? 1 : 0);
    if (row.needs_working_folder) {
        ASSERT_FALSE(resolved.ok());
        EXPECT_EQ(resolved.error(), "cannot read the working folder: gone");
    } else {
        ASSERT_TRUE(resolved.ok()) << resolved.error();
        EXPECT_EQ(*resolved, row.expected);
    }
}

// The last part that names a drive decides it, and parts on other drives are skipped: "D:\a" and
// "C:b" give "C:\b". Drives compare without regard to case, and the later spelling wins, so "c:\a"
// and "C:b" give "C:\a\b". The working folder is on Z:, so it adds its folders to "z:x", but
// "D:x\..\y" starts at the root of D:. "/tmp" has a root and no drive, so it borrows Z:, or C: if
// an earlier part named it. Trailing separators go, except on a root.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathResolve,
    ::testing::Values(
        ResolveCase{"absolute_then_relative", posix, {"/foo/bar", "./baz"}, "/foo/bar/baz", false},
        ResolveCase{"last_absolute_wins", posix, {"/foo/bar", "/tmp/file/"}, "/tmp/file", false},
        ResolveCase{"relative", posix, {"www", "static/png/", "../gif/image.gif"}, "/home/user/www/static/gif/image.gif",
                    true},
        ResolveCase{"nothing", posix, {}, "/home/user", true},
        ResolveCase{"empty_parts", posix, {"", "a", ""}, "/home/user/a", true},
        ResolveCase{"above_the_root", posix, {"../../../x"}, "/x", true},
        ResolveCase{"absolute_then_relative", windows, {"C:\\foo\\bar", ".\\baz"}, "C:\\foo\\bar\\baz", false},
        ResolveCase{"rooted_takes_the_earlier_drive", windows, {"C:\\foo", "/tmp/file/"}, "C:\\tmp\\file", false},
        ResolveCase{"rooted_takes_the_working_drive", windows, {"/tmp"}, "Z:\\tmp", true},
        ResolveCase{"relative", windows, {"a", "b"}, "Z:\\work\\dir\\a\\b", true},
        ResolveCase{"mixed_separators", windows, {"a/b\\c"}, "Z:\\work\\dir\\a\\b\\c", true},
        ResolveCase{"nothing", windows, {}, "Z:\\work\\dir", true},
        ResolveCase{"drive_relative_on_the_working_drive", windows, {"z:x"}, "z:\\work\\dir\\x", true},
        ResolveCase{"drive_relative_on_another_drive", windows, {"D:x\\..\\y"}, "D:\\y", true},
        ResolveCase{"part_on_another_drive_is_skipped", windows, {"D:\\a", "C:b"}, "C:\\b", true},
        ResolveCase{"same_drive_any_case", windows, {"c:\\a", "C:b"}, "C:\\a\\b", false},
        ResolveCase{"unc", windows, {"\\\\server\\share\\a", "..\\b"}, "\\\\server\\share\\b", false},
        ResolveCase{"unc_root_kept", windows, {"//server/share", "..", ".."}, "\\\\server\\share\\", false},
        ResolveCase{"trailing_and_above_the_root", windows, {"C:\\a\\..\\..\\b\\"}, "C:\\b", false},
        ResolveCase{"dots_in_a_drive_path", windows, {"C:\\users\\root\\Temp\\x\\sub\\..\\icon.img"},
                    "C:\\users\\root\\Temp\\x\\icon.img", false}),
    case_name<ResolveCase>);

TEST(PathStyle, TheWorkingFolderReadsAsAnAbsolutePathOfTheNativeStyle)
{
    const auto cwd = read_working_folder();
    ASSERT_TRUE(cwd.ok()) << cwd.error();
    EXPECT_TRUE(path_is_absolute(*cwd, native_path_style())) << *cwd;
    // No reader is passed here, so the result must rest on the real working folder. Joining that
    // folder with "x" has to match, because the folder is absolute and "x" leaves no trailing
    // separator for the two functions to treat differently.
    const auto resolved = path_resolve({"x"}, native_path_style());
    ASSERT_TRUE(resolved.ok()) << resolved.error();
    EXPECT_EQ(*resolved, path_join({*cwd, "x"}, native_path_style()));
}

}  // namespace
}  // namespace varnel
