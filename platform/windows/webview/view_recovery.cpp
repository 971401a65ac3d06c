// SPDX-License-Identifier: MIT
#include "webview/view_recovery.hpp"

#include <utility>

#include "util/log.hpp"

namespace varnel::win {

ViewRecovery::ViewRecovery(UiThread& ui, std::function<void(bool browser)> recover, Now now)
    : ui_(ui), recover_(std::move(recover)), now_(std::move(now))
{
}

void ViewRecovery::failed(bool browser)
{
    browser_ = browser_ || browser;
    if (pending_) {
        return;
    }
    pending_ = true;
    ui_.post([this] { run(); });
}

void ViewRecovery::run()
{
    pending_ = false;
    const bool browser = std::exchange(browser_, false);
    if (!budget_.take(now_())) {
        log_error("the web process died again: the windows stay as they are for up to a minute");
        return;
    }
    log_error(browser ? "the WebView2 browser process died: restarting the views"
                      : "a web process died: reloading the pages");
    recover_(browser);
}

}  // namespace varnel::win
