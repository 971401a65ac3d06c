// SPDX-License-Identifier: MIT
#pragma once
// Everything the shell needs from the OS, made in one place: the windows and their UI loop, the
// HTTP clients, the HUD reader's window search, capture and OCR, overlay input, the settings
// storage and the link opener. Each backend defines make_platform() once; the shell's start-up
// and its features reach the OS only through it.

#include <memory>

#include "ports/config_dir.hpp"
#include "ports/game_capture.hpp"
#include "ports/global_shortcuts.hpp"
#include "ports/http_client.hpp"
#include "ports/key_source.hpp"
#include "ports/ocr_engine.hpp"
#include "ports/pointer_source.hpp"
#include "ports/url_opener.hpp"
#include "shell/app_config.hpp"
#include "shell_host.hpp"

namespace varnel {

class Platform {
public:
    virtual ~Platform() = default;

    // Throws std::runtime_error when there is no display or the toolkit cannot start. Call it
    // first, on the thread that will run the UI loop.
    virtual std::unique_ptr<ShellHost> make_shell_host(const Origin& frontend) = 0;
    virtual std::unique_ptr<UrlOpener> make_url_opener() = 0;

    // The CRCON link's HTTP clients: HTTPS verified against the system's roots, only http and
    // https, no credentials, cookies or .netrc.
    virtual std::unique_ptr<HttpClientFactory> make_http_client_factory() = 0;

    // The HUD reader. The OCR engine loads models: call it on a blocking thread; null when no
    // language can be loaded.
    virtual std::unique_ptr<GameWindowSource> make_game_window_source() = 0;
    virtual std::unique_ptr<CaptureLayer> make_capture_layer() = 0;
    virtual std::unique_ptr<OcrEngine> make_ocr_engine() = 0;

    // Overlay input. Each listener opens its own connection to the window system; throws
    // std::runtime_error when it cannot.
    virtual std::unique_ptr<GlobalShortcuts> make_global_shortcuts() = 0;
    virtual std::shared_ptr<PointerSource> make_pointer_source() = 0;
    virtual std::unique_ptr<KeySource> make_key_source() = 0;

    virtual std::unique_ptr<ConfigStorage> make_config_storage() = 0;
};

// The backend of the OS this program was built for.
std::unique_ptr<Platform> make_platform();

}  // namespace varnel
