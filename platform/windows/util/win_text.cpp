// SPDX-License-Identifier: MIT
#include "util/win_text.hpp"

#include <windows.h>

#include <memory>

namespace varnel::win {

// Converts text between UTF-8 and UTF-16 and turns Win32 error codes into readable UTF-8. Both
// conversions call the system twice, first to measure and then to fill a string of exactly that
// size; empty input returns early because the system calls reject a zero length.
std::wstring to_wide(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    // Without MB_ERR_INVALID_CHARS, invalid input turns into U+FFFD instead of failing.
    const int size = static_cast<int>(text.size());
    // The explicit length means no terminator is needed or counted: the two bytes of "é" give 1.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), needed);
    return out;
}

std::string to_utf8(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

std::string error_text(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // WinHTTP's codes live in winhttp.dll's message table, not the system's.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE source = nullptr;
    // Covers 12000 to 12199. If winhttp.dll is not loaded, source stays null and only the system
    // table is searched.
    if (code >= 12000 && code < 12200) {
        source = GetModuleHandleW(L"winhttp.dll");
        if (source != nullptr) {
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
        }
    }
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer here, hence the cast;
    // LocalFree must release it.
    const DWORD length = FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
    if (length == 0 || buffer == nullptr) {
        return "error " + std::to_string(code);
    }
    std::wstring_view message(buffer, length);
    // Also strips spaces and full stops, so "Access is denied.\r\n" becomes "Access is denied" and
    // fits inside a longer message.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.')) {
        message.remove_suffix(1);
    }
    if (message.empty()) {
        return "error " + std::to_string(code);
    }
    return to_utf8(message);
}

std::string last_error_text() { return error_text(GetLastError()); }

}  // namespace varnel::win
