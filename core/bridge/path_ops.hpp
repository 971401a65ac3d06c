// SPDX-License-Identifier: MIT
#pragma once
// POSIX path helpers offered to the pages, with the semantics of Node's path.posix.

#include <string>
#include <vector>

#include "util/result.hpp"

namespace varnel {

std::string path_normalize(const std::string& path);
std::string path_join(const std::vector<std::string>& parts);
// Against the working folder; fails when that cannot be read (e.g. it has been removed).
Result<std::string> path_resolve(const std::vector<std::string>& parts);
std::string path_basename(const std::string& path);
std::string path_dirname(const std::string& path);
std::string path_extname(const std::string& path);

}  // namespace varnel
