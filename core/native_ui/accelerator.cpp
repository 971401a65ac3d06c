// SPDX-License-Identifier: MIT
#include "native_ui/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace varnel {

namespace {

// Turns a typed accelerator into one fixed spelling, or into an error. The text is split at each
// plus sign; a part is tried as a modifier first and as a key second, both without regard to case.
// Modifiers gather as bits and the key as text, and the result is built from those two at the end,
// so the order in which the modifiers were typed is lost. Nothing is kept between calls but
// constant lookup tables.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

enum Modifier : unsigned { kCtrl = 1, kShift = 2, kAlt = 4, kSuper = 8 };

// Zero means the word is no modifier; the caller then tries it as a key. `word` must already be in
// lower case.
unsigned modifier_of(const std::string& word)
{
    static const std::array<std::pair<std::string_view, unsigned>, 11> names{{
        {"ctrl", kCtrl}, {"control", kCtrl}, {"cmdorctrl", kCtrl}, {"commandorcontrol", kCtrl},
        {"shift", kShift}, {"alt", kAlt}, {"option", kAlt},
        {"super", kSuper}, {"cmd", kSuper}, {"command", kSuper}, {"meta", kSuper},
    }};
    for (const auto& [name, bit] : names) {
        if (word == name) {
            return bit;
        }
    }
    return 0;
}

// The key in its one accepted spelling, or empty.
std::string key_of(std::string_view word)
{
    if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0])) != 0) {
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(word[0]))));
    }
    const std::string l = lower(word);
    // The length and digit tests come before the conversion, so std::stoi sees one or two digits
    // and cannot throw. `f5` gives F5, while `f05`, `f0` and `f25` give an empty result.
    if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' && std::all_of(l.begin() + 1, l.end(), ::isdigit)) {
        const int n = std::stoi(l.substr(1));
        if (n >= 1 && n <= 24 && l[1] != '0') {
            return "F" + std::to_string(n);
        }
        return {};
    }
    static const std::array<std::pair<std::string_view, std::string_view>, 27> names{{
        {"enter", "Enter"}, {"return", "Enter"}, {"tab", "Tab"}, {"space", "Space"},
        {"escape", "Escape"}, {"esc", "Escape"}, {"backspace", "Backspace"}, {"delete", "Delete"},
        {"insert", "Insert"}, {"home", "Home"}, {"end", "End"}, {"pageup", "PageUp"},
        {"pagedown", "PageDown"}, {"up", "Up"}, {"down", "Down"}, {"left", "Left"},
        {"right", "Right"}, {"arrowup", "Up"}, {"arrowdown", "Down"}, {"arrowleft", "Left"},
        {"arrowright", "Right"}, {"plus", "Plus"}, {"minus", "Minus"}, {"comma", "Comma"},
        {"period", "Period"}, {"slash", "Slash"}, {"backslash", "Backslash"},
    }};
    for (const auto& [name, key] : names) {
        if (l == name) {
            return std::string(key);
        }
    }
    return {};
}

}  // namespace

Result<std::string> normalise_accelerator(std::string_view text)
{
    const auto bad = [&](std::string_view why) {
        return make_error("bad accelerator `" + std::string(text.substr(0, 64)) + "`: " + std::string(why));
    };
    if (text.empty() || text.size() > 64) {
        return bad("expected modifiers and one key, e.g. CmdOrCtrl+Shift+O");
    }
    unsigned modifiers = 0;
    std::string key;
    std::size_t start = 0;
    // The test is <= so that a trailing plus is noticed: for `Ctrl+` start becomes 5, equal to the
    // size, and the empty last part is refused. After a normal last part start is size + 1 and the
    // loop ends.
    while (start <= text.size()) {
        auto end = text.find('+', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view word = text.substr(start, end - start);
        if (word.empty()) {
            return bad("empty part");
        }
        if (!key.empty()) {
            return bad("the key must come last");
        }
        if (const unsigned bit = modifier_of(lower(word)); bit != 0) {
            // Aliases share a bit, so `Ctrl+CmdOrCtrl` counts as a repeat too.
            if ((modifiers & bit) != 0) {
                return bad("modifier given twice");
            }
            modifiers |= bit;
        } else {
            key = key_of(word);
            if (key.empty()) {
                return bad("unknown key `" + std::string(word) + "`");
            }
        }
        start = end + 1;
    }
    if (key.empty()) {
        return bad("no key");
    }
    // For `shift+cmdorctrl+o` the bits are 2 and 1 and the key is O, which gives Ctrl+Shift+O.
    std::string out;
    for (const auto& [bit, name] : {std::pair{kCtrl, "Ctrl"}, std::pair{kShift, "Shift"}, std::pair{kAlt, "Alt"},
                                    std::pair{kSuper, "Super"}}) {
        if ((modifiers & bit) != 0) {
            out += std::string(name) + "+";
        }
    }
    return out + key;
}

}  // namespace varnel
