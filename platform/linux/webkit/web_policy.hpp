// SPDX-License-Identifier: MIT
#pragma once
// What the shell's views may do beyond showing their pages: no downloads, no windows of their own,
// and a way back when their web process dies.

#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/reload_budget.hpp"

namespace varnel {

// One line on stderr, "varnel: " first. Text that came from a page is cut short and its control
// characters replaced, so it cannot forge further lines.
void log_line(std::string_view text);
std::string printable(std::string_view text);

// The shell has no download UI and asks no questions: every download of the context is cancelled
// before anything is written, and its address logged.
void refuse_downloads(WebKitWebContext* context);

// The address a new-window request asks for, or empty when it has none.
std::string new_window_address(WebKitPolicyDecision* decision);

// True for a response the view cannot show, which WebKit would otherwise save as a download.
bool is_download_response(WebKitPolicyDecision* decision, std::string* address);

// The views share one web process; when it dies every page is blank and its bridge gone. This
// reloads every view once per death (the views' signals, which arrive together, count as one),
// at most three times a minute; past that it logs and leaves the windows as they are.
class PageCrashRecovery {
public:
    explicit PageCrashRecovery(std::function<void()> reload_all) : reload_all_(std::move(reload_all)) {}
    ~PageCrashRecovery();
    PageCrashRecovery(const PageCrashRecovery&) = delete;
    PageCrashRecovery& operator=(const PageCrashRecovery&) = delete;

    void watch(WebKitWebView* view);

private:
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_settled(gpointer self);

    std::function<void()> reload_all_;
    ReloadBudget budget_{3, std::chrono::minutes(1)};
    WebKitWebProcessTerminationReason reason_ = WEBKIT_WEB_PROCESS_CRASHED;
    guint pending_ = 0;
};

}  // namespace varnel
