// SPDX-License-Identifier: MIT
#include "settings/settings_file.hpp"

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "settings/settings_writer.hpp"

namespace varnel {

namespace {

namespace fs = std::filesystem;

// errno values: the generic category (the system one holds Win32 codes on Windows).
std::string errno_text(int error) { return std::generic_category().message(error); }

// Through a stream rather than fopen: a path's native string is wide on some systems.
Result<std::string> read_whole_file(const fs::path& path)
{
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return make_error(errno_text(errno != 0 ? errno : EIO));
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        errno = 0;
        file.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (file.bad()) {
            return make_error(errno_text(errno != 0 ? errno : EIO));
        }
        if (!file) {
            return text;  // end of file
        }
    }
}

// Parsed with std::map objects: keys come out sorted byte-wise and a repeated key keeps its last
// value, which is how the file is written as well.
Json to_bridge_json(const nlohmann::json& v)
{
    if (v.is_object()) {
        Json out = Json::object();
        for (const auto& [key, member] : v.items()) {
            out[key] = to_bridge_json(member);
        }
        return out;
    }
    if (v.is_array()) {
        Json out = Json::array();
        for (const auto& element : v) {
            out.push_back(to_bridge_json(element));
        }
        return out;
    }
    switch (v.type()) {
    case nlohmann::json::value_t::boolean: return v.get<bool>();
    case nlohmann::json::value_t::number_integer: return v.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: return v.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return v.get<double>();
    case nlohmann::json::value_t::string: return v.get<std::string>();
    default: return nullptr;
    }
}

}  // namespace

Result<fs::path> SettingsFile::path() const
{
    auto base = storage_.user_config_dir();
    if (!base) {
        return make_error("app_config_dir: " + base.error());
    }
    const fs::path folder = *base / kSettingsFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return make_error("create dir: " + ec.message());
    }
    return folder / kSettingsFileName;
}

Result<Json> SettingsFile::load() const
{
    auto file = path();
    if (!file) {
        return make_error(file.error());
    }
    std::error_code ec;
    const auto status = fs::status(*file, ec);
    if (ec || status.type() == fs::file_type::not_found) {
        return Json::object();
    }
    auto text = read_whole_file(*file);
    if (!text) {
        return make_error("read: " + text.error());
    }
    if (!is_valid_utf8(*text)) {
        return make_error("read: file is not valid UTF-8");
    }
    if (is_blank_text(*text)) {
        return Json::object();
    }
    // The parser would skip a byte-order mark; the file format has none, and a file that starts
    // with one was not written by us, so it is reported rather than guessed at.
    if (text->starts_with("\xEF\xBB\xBF")) {
        return make_error("parse: byte-order mark at line 1, column 1; expected a JSON value");
    }
    try {
        return to_bridge_json(nlohmann::json::parse(*text));
    } catch (const nlohmann::json::exception& e) {
        // Not only parse_error: a number beyond a double's range ends the parse with out_of_range.
        return make_error(std::string("parse: ") + e.what());
    }
}

Result<void> SettingsFile::save(const Json& value) const
{
    auto file = path();
    if (!file) {
        return make_error(file.error());
    }
    auto text = write_settings_json(value);
    if (!text) {
        return make_error("serialize: " + text.error());
    }
    auto temp = storage_.write_temp_synced(*file, *text);
    if (!temp) {
        return make_error("write: " + temp.error());
    }
    if (auto renamed = storage_.replace_synced(*temp, *file); !renamed) {
        storage_.discard(*temp);
        return make_error("rename: " + renamed.error());
    }
    return {};
}

}  // namespace varnel
