// SPDX-License-Identifier: MIT
#pragma once
// Path helpers offered to the pages, with the semantics of Node's path module: path.posix for the
// posix style, path.win32 for the windows style (either separator is read, `\` is written; drive
// letters, drive-relative `C:x` and UNC `\\server\share\` roots). The pages get the native style.

#include <functional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace varnel {

enum class PathStyle { posix, windows };

// The style of the system this program was built for.
PathStyle native_path_style();

std::string path_normalize(const std::string& path, PathStyle style);
std::string path_join(const std::vector<std::string>& parts, PathStyle style);
bool path_is_absolute(const std::string& path, PathStyle style);
std::string path_basename(const std::string& path, PathStyle style);
std::string path_dirname(const std::string& path, PathStyle style);
std::string path_extname(const std::string& path, PathStyle style);

using WorkingFolder = std::function<Result<std::string>()>;
// The process's working folder in UTF-8; an error when it cannot be read (e.g. it has been removed).
Result<std::string> read_working_folder();

// Against the working folder, which is read only when the parts leave the path relative (and, in
// the windows style, to learn whether a drive-relative part is on the working folder's drive);
// fails when it is needed and cannot be read.
Result<std::string> path_resolve(const std::vector<std::string>& parts, PathStyle style,
                                 const WorkingFolder& working_folder = read_working_folder);

}  // namespace varnel
