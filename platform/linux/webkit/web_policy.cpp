// SPDX-License-Identifier: MIT
#include "webkit/web_policy.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace varnel {

namespace {

constexpr std::size_t kLoggedAddressBytes = 300;
// Long enough for every view's signal of one death to arrive, short enough not to be noticed.
constexpr guint kSettleMs = 100;

std::string request_address(WebKitURIRequest* request)
{
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    webkit_download_cancel(download);
    log_line("download refused: " + printable(request_address(webkit_download_get_request(download))));
}

const char* reason_text(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
    }
    return "ended";
}

}  // namespace

void log_line(std::string_view text)
{
    std::fprintf(stderr, "varnel: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

std::string printable(std::string_view text)
{
    std::string out;
    const std::size_t kept = std::min(text.size(), kLoggedAddressBytes);
    out.reserve(kept + 3);
    for (std::size_t i = 0; i < kept; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    if (kept < text.size()) {
        out += "...";
    }
    return out;
}

void refuse_downloads(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), nullptr);
}

std::string new_window_address(WebKitPolicyDecision* decision)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return action != nullptr ? request_address(webkit_navigation_action_get_request(action)) : "";
}

bool is_download_response(WebKitPolicyDecision* decision, std::string* address)
{
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) {
        return false;
    }
    *address = request_address(webkit_response_policy_decision_get_request(response));
    return true;
}

PageCrashRecovery::~PageCrashRecovery()
{
    if (pending_ != 0) {
        g_source_remove(pending_);
    }
}

void PageCrashRecovery::watch(WebKitWebView* view)
{
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&PageCrashRecovery::on_terminated), this);
}

void PageCrashRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto* recovery = static_cast<PageCrashRecovery*>(self);
    recovery->reason_ = reason;
    if (recovery->pending_ == 0) {
        recovery->pending_ = g_timeout_add(kSettleMs, &PageCrashRecovery::on_settled, recovery);
    }
}

gboolean PageCrashRecovery::on_settled(gpointer self)
{
    auto* recovery = static_cast<PageCrashRecovery*>(self);
    recovery->pending_ = 0;
    const std::string what = std::string("web process ") + reason_text(recovery->reason_);
    if (!recovery->budget_.take(ReloadBudget::Clock::now())) {
        log_line(what + " again: three reloads within a minute already, the pages stay blank");
        return G_SOURCE_REMOVE;
    }
    log_line(what + ": reloading the pages");
    try {
        recovery->reload_all_();
    } catch (const std::exception& e) {
        log_line(std::string("reloading the pages failed: ") + e.what());
    }
    return G_SOURCE_REMOVE;
}

}  // namespace varnel
