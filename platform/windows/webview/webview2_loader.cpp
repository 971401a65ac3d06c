// SPDX-License-Identifier: MIT
#include "webview/webview2_loader.hpp"

#include <windows.h>
#include <objbase.h>

#include <memory>

#include "util/win_text.hpp"

namespace varnel::win {

namespace {

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

std::wstring executable_folder()
{
    wchar_t path[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, size);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

template <class Fn>
Fn symbol(HMODULE module, const char* name)
{
    // GetProcAddress returns a generic function pointer; the export's real type is Fn.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

WebView2Loader::WebView2Loader()
{
    const std::wstring beside = executable_folder() + L"WebView2Loader.dll";
    // LOAD_WITH_ALTERED_SEARCH_PATH is defined only for an absolute path, so the folder has to be
    // part of the name.
    HMODULE module = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        // With this flag the bare name is looked up in the application folder, System32 and
        // folders added by AddDllDirectory, not in the current directory or PATH.
        module = LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    if (module == nullptr) {
        load_error_ = "WebView2Loader.dll cannot be loaded: " + last_error_text();
    }
    module_ = module;
}

// Pointers obtained from entry lead into the DLL, so they must not be called once the loader is
// destroyed.
WebView2Loader::~WebView2Loader()
{
    if (module_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module_));
    }
}

void* WebView2Loader::entry(const char* name) const
{
    if (module_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

Result<std::string> WebView2Loader::runtime_version() const
{
    if (module_ == nullptr) {
        return make_error(load_error_);
    }
    const auto get_version =
        symbol<GetVersionFn>(static_cast<HMODULE>(module_), "GetAvailableCoreWebView2BrowserVersionString");
    if (get_version == nullptr) {
        return make_error("WebView2Loader.dll lacks GetAvailableCoreWebView2BrowserVersionString");
    }
    LPWSTR version = nullptr;
    const HRESULT hr = get_version(nullptr, &version);
    // Owns the string before the checks below, so each return frees it.
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(version, &CoTaskMemFree);
    // A success code with a null version also counts as no runtime.
    if (FAILED(hr) || version == nullptr) {
        return make_error("no Microsoft Edge WebView2 Runtime is installed (" +
                          (FAILED(hr) ? error_text(static_cast<unsigned long>(hr)) : std::string("none found")) + ")");
    }
    return to_utf8(version);
}

}  // namespace varnel::win
