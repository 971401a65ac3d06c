// SPDX-License-Identifier: MIT
#include "common/ocr/ocr_languages.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace varnel {

namespace {

// ISO 639-1 codes to Tesseract model names, for the languages Debian ships models of that a
// player's desktop is likely to use.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kModelNames{{
    {"pt", "por"}, {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"nl", "nld"},
    {"pl", "pol"}, {"ru", "rus"}, {"uk", "ukr"}, {"cs", "ces"}, {"sk", "slk"}, {"sv", "swe"}, {"da", "dan"},
    {"fi", "fin"}, {"nb", "nor"}, {"no", "nor"}, {"tr", "tur"}, {"hu", "hun"}, {"ro", "ron"}, {"el", "ell"},
    {"bg", "bul"}, {"hr", "hrv"}, {"sl", "slv"}, {"ja", "jpn"}, {"ko", "kor"}, {"zh", "chi_sim"}, {"lt", "lit"},
}};

}  // namespace

std::optional<std::string> tesseract_language(std::string_view tag)
{
    // Cuts region, encoding and modifier: "en_US.UTF-8" gives "en". With no separator, `end` is
    // npos and substr keeps the whole tag.
    const auto end = tag.find_first_of("-_.@");
    std::string code(tag.substr(0, end));
    // Lowers ASCII letters only, independent of the process locale. "C" and "POSIX" become "c" and
    // "posix", which match no table entry.
    std::transform(code.begin(), code.end(), code.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const auto& [iso, model] : kModelNames) {
        if (code == iso) {
            return std::string(model);
        }
    }
    return std::nullopt;
}

std::vector<std::string> ocr_language_candidates(const std::function<const char*(const char*)>& getenv)
{
    // Both Portuguese tags map to "por", so the result begins "por", "eng" whatever the
    // environment holds.
    std::vector<std::string> tags{"pt-BR", "pt-PT", "en-US"};
    if (const char* list = getenv("LANGUAGE"); list != nullptr) {
        std::string_view rest(list);
        while (!rest.empty()) {
            // "de:fr" gives "de", then "fr". An empty entry, as in "de::fr", becomes an empty tag,
            // which maps to nothing below.
            const auto colon = rest.find(':');
            tags.emplace_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    // Each variable that is set adds its tag; an earlier one does not hide the later ones.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = getenv(name); value != nullptr && *value != '\0') {
            tags.emplace_back(value);
        }
    }
    std::vector<std::string> languages;
    for (const auto& tag : tags) {
        const auto language = tesseract_language(tag);
        // The first occurrence keeps its place, so a user language already among the defaults does
        // not move up. The check compares model names, not tags: "nb" and "no" both give "nor"
        // once.
        if (language && std::find(languages.begin(), languages.end(), *language) == languages.end()) {
            languages.push_back(*language);
        }
    }
    return languages;
}

std::string windows_ocr_data_folder(const std::function<const char*(const char*)>& getenv,
                                    const std::string& program_folder)
{
    if (const char* prefix = getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
        return prefix;
    }
    std::string folder = program_folder;
    // Adds a separator only where one is missing: "C:\App" and "C:\App\" both give
    // "C:\App\tessdata". An empty program folder gives the relative path "tessdata".
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') {
        folder += '\\';
    }
    return folder + "tessdata";
}

}  // namespace varnel
