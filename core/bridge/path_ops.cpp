// SPDX-License-Identifier: MIT
#include "bridge/path_ops.hpp"

#include <filesystem>

namespace varnel {

namespace {

std::string strip_trailing_slashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::string path_normalize(const std::string& path)
{
    if (path.empty()) {
        return ".";
    }
    const bool absolute = path.front() == '/';
    const bool trailing = path.back() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i > 0 ? "/" : "") + parts[i];
    }
    if (out.empty()) {
        return absolute ? "/" : ".";
    }
    if (trailing && out != "/") {
        out += '/';
    }
    return out;
}

std::string path_join(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        joined += joined.empty() ? part : "/" + part;
    }
    return path_normalize(joined);
}

Result<std::string> path_resolve(const std::vector<std::string>& parts)
{
    std::string resolved;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it->empty()) {
            continue;
        }
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
        if (it->front() == '/') {
            break;
        }
    }
    if (resolved.empty() || resolved.front() != '/') {
        // Fails when the working folder has been removed (or moved out of reach) meanwhile.
        std::error_code error;
        const auto cwd = std::filesystem::current_path(error);
        if (error) {
            return make_error("cannot read the working folder: " + error.message());
        }
        resolved = cwd.string() + (resolved.empty() ? "" : "/" + resolved);
    }
    return strip_trailing_slashes(path_normalize(resolved));
}

std::string path_basename(const std::string& path)
{
    const std::string trimmed = strip_trailing_slashes(path);
    if (trimmed == "/") {
        return "";
    }
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string path_dirname(const std::string& path)
{
    const std::string trimmed = strip_trailing_slashes(path);
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return strip_trailing_slashes(trimmed.substr(0, slash));
}

std::string path_extname(const std::string& path)
{
    const std::string base = path_basename(path);
    const auto dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return base.substr(dot);
}

}  // namespace varnel
