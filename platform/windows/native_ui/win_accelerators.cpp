// SPDX-License-Identifier: MIT
#include "native_ui/win_accelerators.hpp"

#include <array>
#include <utility>

#include "util/win_text.hpp"

namespace varnel::win {

namespace {

// Takes an accelerator's text apart into modifiers and a key name, then builds either a table
// entry or the text for a menu item. Both results come from the same split() and the same table of
// named keys, so a key added there gets its code and its label together. Nothing is kept between
// calls.
struct NamedKey {
    std::string_view name;   // the core's spelling
    WORD vk;
    std::string_view label;  // what a Windows menu shows
};

// The size must follow the rows: one row too many does not compile, one too few leaves an entry
// with an empty name.
constexpr std::array<NamedKey, 21> kNamedKeys{{
    {"Enter", VK_RETURN, "Enter"},       {"Tab", VK_TAB, "Tab"},
    {"Space", VK_SPACE, "Space"},        {"Escape", VK_ESCAPE, "Esc"},
    {"Backspace", VK_BACK, "Backspace"}, {"Delete", VK_DELETE, "Del"},
    {"Insert", VK_INSERT, "Ins"},        {"Home", VK_HOME, "Home"},
    {"End", VK_END, "End"},              {"PageUp", VK_PRIOR, "PgUp"},
    {"PageDown", VK_NEXT, "PgDn"},       {"Up", VK_UP, "Up"},
    {"Down", VK_DOWN, "Down"},           {"Left", VK_LEFT, "Left"},
    {"Right", VK_RIGHT, "Right"},        {"Plus", VK_OEM_PLUS, "+"},
    {"Minus", VK_OEM_MINUS, "-"},        {"Comma", VK_OEM_COMMA, ","},
    {"Period", VK_OEM_PERIOD, "."},      {"Slash", VK_OEM_2, "/"},
    {"Backslash", VK_OEM_5, "\\"},
}};

// `key` points into the text given to split() and is valid only as long as that text.
struct Parsed {
    BYTE flags = 0;
    bool super = false;
    std::string_view key;
};

Parsed split(std::string_view text)
{
    Parsed out;
    for (;;) {
        const auto plus = text.find('+');
        // A plus at the very end is the key itself: "Ctrl++" loses "Ctrl+" and leaves "+".
        if (plus == std::string_view::npos || plus + 1 == text.size()) {
            break;
        }
        const std::string_view word = text.substr(0, plus);
        if (word == "Ctrl") {
            out.flags |= FCONTROL;
        } else if (word == "Shift") {
            out.flags |= FSHIFT;
        } else if (word == "Alt") {
            out.flags |= FALT;
        } else if (word == "Super") {
            out.super = true;
        } else {
            // An unknown word stays in the key with all that follows: "Foo+A" is kept whole, and
            // virtual_key() finds nothing for it.
            break;
        }
        text.remove_prefix(plus + 1);
    }
    out.key = text;
    return out;
}

std::optional<WORD> virtual_key(std::string_view key)
{
    // For capital letters and digits the virtual-key code equals the ASCII code; lower-case
    // letters are not matched.
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
        return static_cast<WORD>(key[0]);
    }
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        int n = 0;
        for (const char c : key.substr(1)) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            n = n * 10 + (c - '0');
        }
        // "F12" gives n = 12 and VK_F1 + 11; "F0" and "F25" have no key.
        if (n >= 1 && n <= 24) {
            return static_cast<WORD>(VK_F1 + n - 1);
        }
        return std::nullopt;
    }
    for (const auto& named : kNamedKeys) {
        if (named.name == key) {
            return named.vk;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ACCEL> accelerator_entry(std::string_view accelerator, WORD command)
{
    if (accelerator.empty()) {
        return std::nullopt;
    }
    const Parsed parsed = split(accelerator);
    const auto vk = virtual_key(parsed.key);
    if (parsed.super || !vk) {
        return std::nullopt;
    }
    return ACCEL{static_cast<BYTE>(FVIRTKEY | parsed.flags), *vk, command};
}

std::wstring accelerator_label(std::string_view accelerator)
{
    if (accelerator.empty()) {
        return {};
    }
    const Parsed parsed = split(accelerator);
    std::string out;
    // The order is fixed whatever the text's was: "Shift+Ctrl+K" shows as "Ctrl+Shift+K".
    if ((parsed.flags & FCONTROL) != 0) {
        out += "Ctrl+";
    }
    if ((parsed.flags & FSHIFT) != 0) {
        out += "Shift+";
    }
    if ((parsed.flags & FALT) != 0) {
        out += "Alt+";
    }
    if (parsed.super) {
        out += "Win+";
    }
    std::string_view key = parsed.key;
    // A key without a row, such as "K" or "F5", is shown as written.
    for (const auto& named : kNamedKeys) {
        if (named.name == key) {
            key = named.label;
        }
    }
    out += key;
    return to_wide(out);
}

}  // namespace varnel::win
