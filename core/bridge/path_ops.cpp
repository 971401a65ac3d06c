// SPDX-License-Identifier: MIT
#include "bridge/path_ops.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace varnel {

namespace {

// Works on paths as text, in a posix and a windows family of helpers between which the public
// functions at the end choose by style. Both families send their segments through
// normalize_segments, each with its own separator test; the windows side first splits off the
// drive or UNC root with windows_root. Joining and resolving build one long string and then clean
// it up. Only resolving may need the outside world, through the working_folder callback, and so
// only it can fail.
bool is_posix_separator(char c) { return c == '/'; }
bool is_windows_separator(char c) { return c == '/' || c == '\\'; }
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// True for "C:" and "C:x" as well as "C:\x"; whether the path is also rooted is for the caller to
// test.
bool has_drive(std::string_view path) { return path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':'; }

// Ignores case for ASCII letters only, so "c:" and "C:" are one device, while other bytes, as in a
// UNC server name, must match exactly.
bool same_device(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// The segments of `text` with "." and empty ones dropped and ".." applied, joined by `separator`;
// a ".." that climbs above the start is kept only where the path is relative.
std::string normalize_segments(std::string_view text, bool allow_above_root, bool (*is_separator)(char),
                               char separator)
{
    // Views into `text`, which must stay alive until the result has been put together.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // With <= the segment after the last separator is handled too. For empty text that is one
    // empty segment, which is dropped; start then becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) {
            ++end;
        }
        const auto part = text.substr(start, end - start);
        if (part == "..") {
            // A ".." removes a real segment but never an earlier "..", so "../.." keeps both. For
            // "a/../../b" the first ".." removes "a" and the second finds nothing: a relative path
            // gives "../b", an absolute one "b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (allow_above_root) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

std::string strip_trailing_slashes(std::string path)
{
    // Stops at one character so that the root survives: "///" becomes "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// --- posix ---

std::string posix_normalize(const std::string& path)
{
    if (path.empty()) {
        return ".";
    }
    const bool absolute = path.front() == '/';
    // Noted beforehand because normalize_segments drops the empty last segment: "/a//b/" comes
    // back as "a/b" and gets both its slashes from here.
    const bool trailing = path.back() == '/';
    const std::string out = (absolute ? "/" : "") + normalize_segments(path, !absolute, is_posix_separator, '/');
    if (out.empty()) {
        return ".";
    }
    if (trailing && out != "/") {
        return out + '/';
    }
    return out;
}

// A later part that starts with "/" does not start afresh: "a" and "/b" make "a//b", normalised to
// "a/b". Nothing but empty parts leaves an empty string, for which posix_normalize gives ".".
std::string posix_join(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        joined += joined.empty() ? part : "/" + part;
    }
    return posix_normalize(joined);
}

Result<std::string> posix_resolve(const std::vector<std::string>& parts, const WorkingFolder& working_folder)
{
    std::string resolved;
    // Goes from the last part back, since an absolute part makes everything before it irrelevant.
    // For "/a", "/c", "d" it collects "d", then "/c/d", and stops before "/a".
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it->empty()) {
            continue;
        }
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
        if (it->front() == '/') {
            break;
        }
    }
    // Only a path that is still relative needs the working folder, so a failure to read it cannot
    // spoil an absolute one. With no parts left the folder itself is the answer.
    if (resolved.empty() || resolved.front() != '/') {
        auto cwd = working_folder();
        if (!cwd) {
            return make_error(cwd.error());
        }
        resolved = *cwd + (resolved.empty() ? "" : "/" + resolved);
    }
    // Normalising keeps a trailing slash, which a resolved path does not have, except for "/"
    // itself. It also repairs the "//x" that comes from a working folder of "/".
    return strip_trailing_slashes(posix_normalize(resolved));
}

std::string posix_basename(const std::string& path)
{
    const std::string trimmed = strip_trailing_slashes(path);
    // The root has no last name. Without this test the result would be the same empty text, taken
    // from behind the slash.
    if (trimmed == "/") {
        return "";
    }
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string posix_dirname(const std::string& path)
{
    // Trailing slashes go first so that they do not count as the parting slash: "/a/b/" gives
    // "/a", not "/a/b".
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

std::string extname_of_base(const std::string& base)
{
    const auto dot = base.rfind('.');
    // A dot in first place marks a hidden name, not an extension: ".profile" gives "", "a.tar.gz"
    // gives ".gz" and "a." gives ".".
    if (dot == std::string::npos || dot == 0) {
        return "";
    }
    return base.substr(dot);
}

// --- windows ---

struct WindowsRoot {
    std::string device;      // "C:" or "\\server\share"; empty when the path names none
    std::size_t end = 0;     // where the part below the root starts
    bool absolute = false;   // rooted: "\x", "C:\x" or a UNC path
};

// Splits off the root without changing the path. "C:x" gives device "C:", end 2, not absolute;
// "C:\x" gives end 3, absolute; "\\srv\pub\x" gives device "\\srv\pub", end 9, absolute. In the
// last case end is at the separator after the share, which normalising drops as an empty segment.
WindowsRoot windows_root(std::string_view path)
{
    WindowsRoot root;
    const auto len = path.size();
    if (len == 0) {
        return root;
    }
    if (is_windows_separator(path[0])) {
        root.absolute = true;
        root.end = 1;
        if (len > 1 && is_windows_separator(path[1])) {
            // `\\server\share`: both names must be there, else it is a plain rooted path.
            std::size_t j = 2;
            while (j < len && !is_windows_separator(path[j])) {
                ++j;
            }
            // Fails when the text ends right after the server name or the name is empty. device
            // then stays empty and end stays 1, so "\\srv" counts as rooted on no device.
            if (j < len && j != 2) {
                const auto server = path.substr(2, j - 2);
                while (j < len && is_windows_separator(path[j])) {
                    ++j;
                }
                const auto share_start = j;
                while (j < len && !is_windows_separator(path[j])) {
                    ++j;
                }
                if (j != share_start) {
                    root.device = "\\\\" + std::string(server) + "\\" +
                                  std::string(path.substr(share_start, j - share_start));
                    root.end = j;
                }
            }
        }
    } else if (has_drive(path)) {
        root.device = std::string(path.substr(0, 2));
        root.end = 2;
        if (len > 2 && is_windows_separator(path[2])) {
            root.absolute = true;
            root.end = 3;
        }
    }
    return root;
}

std::string windows_normalize(const std::string& path)
{
    if (path.empty()) {
        return ".";
    }
    const auto root = windows_root(path);
    std::string tail = root.end < path.size()
                           ? normalize_segments(std::string_view(path).substr(root.end), !root.absolute,
                                                is_windows_separator, '\\')
                           : "";
    // A relative path must not come out empty: "C:" becomes "C:.", which still means the current
    // folder of that drive.
    if (tail.empty() && !root.absolute) {
        tail = ".";
    }
    // An empty tail means the root alone, whose separator is added below; adding one here too
    // would turn "C:\" into "C:\\".
    if (!tail.empty() && is_windows_separator(path.back())) {
        tail += '\\';
    }
    return root.device + (root.absolute ? "\\" : "") + tail;
}

std::string windows_join(const std::vector<std::string>& parts)
{
    std::string joined;
    const std::string* first = nullptr;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (first == nullptr) {
            first = &part;
            joined = part;
        } else {
            joined += "\\" + part;
        }
    }
    if (first == nullptr) {
        return ".";
    }
    // Separators that join put at the front must not read as a UNC root: only a first part that
    // starts with exactly two separators and a name means one.
    const bool unc_first = first->size() > 2 && is_windows_separator((*first)[0]) &&
                           is_windows_separator((*first)[1]) && !is_windows_separator((*first)[2]);
    // "/", "srv" and "pub" are joined to "/\srv\pub", which windows_root would take for a share.
    // Cutting the two leading separators to one gives "\srv\pub", an ordinary rooted path.
    if (!unc_first) {
        std::size_t leading = 0;
        while (leading < joined.size() && is_windows_separator(joined[leading])) {
            ++leading;
        }
        if (leading >= 2) {
            joined = "\\" + joined.substr(leading);
        }
    }
    return windows_normalize(joined);
}

Result<std::string> windows_resolve(const std::vector<std::string>& parts, const WorkingFolder& working_folder)
{
    // From the last part back until both a device and a root are known; a part on another device
    // than the one already found does not apply.
    std::string device;
    std::string tail;
    bool absolute = false;
    // Takes one part into account and tells whether the search is over. The device check comes
    // before tail is touched, so a part on another device leaves no trace. Once a root is known,
    // tail is complete and earlier parts can only supply the device.
    const auto take = [&](const std::string& path) {
        const auto root = windows_root(path);
        if (!root.device.empty()) {
            if (device.empty()) {
                device = root.device;
            } else if (!same_device(root.device, device)) {
                return false;
            }
        }
        if (!absolute) {
            tail = path.substr(root.end) + "\\" + tail;
            absolute = root.absolute;
        }
        return absolute && !device.empty();
    };
    bool done = false;
    for (auto it = parts.rbegin(); it != parts.rend() && !done; ++it) {
        if (!it->empty()) {
            done = take(*it);
        }
    }
    if (!done) {
        auto cwd = working_folder();
        if (!cwd) {
            return make_error(cwd.error());
        }
        // A drive-relative path on another drive than the working folder's is taken from that
        // drive's root.
        if (!device.empty() && !same_device(std::string_view(*cwd).substr(0, 2), device)) {
            take(device + "\\");
        } else {
            take(*cwd);
        }
    }
    const std::string normalized = normalize_segments(tail, !absolute, is_windows_separator, '\\');
    if (absolute) {
        return device + "\\" + normalized;
    }
    const std::string relative = device + normalized;
    return relative.empty() ? "." : relative;
}

std::string windows_basename(const std::string& path)
{
    // The drive is never part of the name, so "C:" gives "" and "C:x" gives "x". Both loops stop
    // at start: for "C:\dir\" end goes to 6 and begin to 3, which leaves "dir".
    const std::size_t start = has_drive(path) ? 2 : 0;
    std::size_t end = path.size();
    while (end > start && is_windows_separator(path[end - 1])) {
        --end;
    }
    std::size_t begin = end;
    while (begin > start && !is_windows_separator(path[begin - 1])) {
        --begin;
    }
    return path.substr(begin, end - begin);
}

std::string windows_dirname(const std::string& path)
{
    const auto len = path.size();
    if (len == 0) {
        return ".";
    }
    if (len == 1) {
        return is_windows_separator(path[0]) ? path : ".";
    }
    // The root stays whole: "C:", "C:\", "\", or a UNC root with the separator after it.
    std::size_t root_end = 0;
    bool rooted = false;
    if (is_windows_separator(path[0])) {
        const auto root = windows_root(path);
        rooted = true;
        root_end = 1;
        if (!root.device.empty()) {
            // A bare UNC root is its own parent. Past this test a separator follows the share, so
            // root.end + 1 stays within the path.
            if (root.end == len) {
                return path;
            }
            root_end = root.end + 1;
        }
    } else if (has_drive(path)) {
        rooted = true;
        root_end = len > 2 && is_windows_separator(path[2]) ? 3 : 2;
    }
    // First back over trailing separators, then over the last name. For "C:\a\b\" i goes from 7 to
    // 6 to 5, and the text before the separator at 4 is "C:\a". For "C:\a" i reaches root_end, so
    // the root is the answer.
    std::size_t i = len;
    while (i > root_end && is_windows_separator(path[i - 1])) {
        --i;
    }
    while (i > root_end && !is_windows_separator(path[i - 1])) {
        --i;
    }
    if (i > root_end) {
        return path.substr(0, i - 1);
    }
    return rooted ? path.substr(0, root_end) : ".";
}

std::string windows_extname(const std::string& path)
{
    const std::string base = windows_basename(path);
    // The last dot of ".." is not in first place, so extname_of_base would take it for an
    // extension.
    return base == ".." ? "" : extname_of_base(base);
}

}  // namespace

PathStyle native_path_style()
{
    return std::filesystem::path::preferred_separator == '\\' ? PathStyle::windows : PathStyle::posix;
}

std::string path_normalize(const std::string& path, PathStyle style)
{
    return style == PathStyle::windows ? windows_normalize(path) : posix_normalize(path);
}

std::string path_join(const std::vector<std::string>& parts, PathStyle style)
{
    return style == PathStyle::windows ? windows_join(parts) : posix_join(parts);
}

bool path_is_absolute(const std::string& path, PathStyle style)
{
    if (path.empty()) {
        return false;
    }
    if (style == PathStyle::posix) {
        return path.front() == '/';
    }
    // A drive alone does not make a path absolute: "C:" and "C:x" depend on that drive's current
    // folder. The size test comes first so that path[2] exists.
    return is_windows_separator(path.front()) || (path.size() > 2 && has_drive(path) && is_windows_separator(path[2]));
}

std::string path_basename(const std::string& path, PathStyle style)
{
    return style == PathStyle::windows ? windows_basename(path) : posix_basename(path);
}

std::string path_dirname(const std::string& path, PathStyle style)
{
    return style == PathStyle::windows ? windows_dirname(path) : posix_dirname(path);
}

std::string path_extname(const std::string& path, PathStyle style)
{
    return style == PathStyle::windows ? windows_extname(path) : extname_of_base(posix_basename(path));
}

Result<std::string> read_working_folder()
{
    // Fails when the working folder has been removed (or moved out of reach) meanwhile.
    std::error_code error;
    // The overload with an error code reports failure through `error` instead of throwing, so that
    // it can be returned as a Result.
    const auto cwd = std::filesystem::current_path(error);
    if (error) {
        return make_error("cannot read the working folder: " + error.message());
    }
    // In C++20 u8string() yields char8_t text, which does not convert to std::string, so the bytes
    // are copied over one by one.
    const auto text = cwd.u8string();
    return std::string(text.begin(), text.end());
}

Result<std::string> path_resolve(const std::vector<std::string>& parts, PathStyle style,
                                 const WorkingFolder& working_folder)
{
    // working_folder is passed on uncalled; either resolver calls it at most once, and only if the
    // parts do not settle the path.
    return style == PathStyle::windows ? windows_resolve(parts, working_folder) : posix_resolve(parts, working_folder);
}

}  // namespace varnel
