// SPDX-License-Identifier: MIT
#pragma once
// The WebView2 loader (WebView2Loader.dll, shipped beside varnel.exe), loaded at run time so that
// a machine without it gets a clear message instead of a missing-DLL dialog from Windows.

#include <string>

#include "util/result.hpp"

namespace varnel::win {

class WebView2Loader {
public:
    // Loads the DLL from the executable's folder, else the system's search path.
    WebView2Loader();
    ~WebView2Loader();
    WebView2Loader(const WebView2Loader&) = delete;
    WebView2Loader& operator=(const WebView2Loader&) = delete;

    // The installed WebView2 Runtime's version, or why there is none to use: the loader is
    // missing, or no runtime is installed.
    Result<std::string> runtime_version() const;
    // An export of the loader, or null when it is not loaded or lacks it.
    void* entry(const char* name) const;

private:
    void* module_ = nullptr;  // HMODULE
    std::string load_error_;
};

}  // namespace varnel::win
