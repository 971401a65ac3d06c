// SPDX-License-Identifier: MIT
// The backend's parts behind one Platform. Each OS folder defines the functions this calls (see
// the headers beside this file): on Linux GTK 3 + WebKitGTK windows, libcurl, X11 input and capture,
// Tesseract, the XDG config folder and xdg-open; on Windows WebView2 windows, WinHTTP, Win32 input,
// the settings under %APPDATA% and ShellExecuteW.

#include "platform.hpp"

#include "crcon_platform.hpp"
#include "hud_platform.hpp"
#include "input_platform.hpp"

namespace varnel {

namespace {

class OsPlatform final : public Platform {
public:
    std::unique_ptr<ShellHost> make_shell_host(const Origin& frontend) override
    {
        return ::varnel::make_shell_host(frontend);
    }
    std::unique_ptr<UrlOpener> make_url_opener() override { return ::varnel::make_url_opener(); }
    std::unique_ptr<HttpClientFactory> make_http_client_factory() override
    {
        return ::varnel::make_http_client_factory();
    }
    std::unique_ptr<GameWindowSource> make_game_window_source() override
    {
        return ::varnel::make_game_window_source();
    }
    std::unique_ptr<CaptureLayer> make_capture_layer() override { return ::varnel::make_capture_layer(); }
    std::unique_ptr<OcrEngine> make_ocr_engine() override { return create_ocr_engine(); }
    std::unique_ptr<GlobalShortcuts> make_global_shortcuts() override { return ::varnel::make_global_shortcuts(); }
    std::shared_ptr<PointerSource> make_pointer_source() override { return ::varnel::make_pointer_source(); }
    std::unique_ptr<KeySource> make_key_source() override { return ::varnel::make_key_source(); }
    std::unique_ptr<ConfigStorage> make_config_storage() override { return ::varnel::make_config_storage(); }
};

}  // namespace

std::unique_ptr<Platform> make_platform() { return std::make_unique<OsPlatform>(); }

}  // namespace varnel
