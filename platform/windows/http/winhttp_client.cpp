// SPDX-License-Identifier: MIT
#include "http/winhttp_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "crcon_platform.hpp"
#include "util/win_text.hpp"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

class Internet {
public:
    explicit Internet(HINTERNET handle) : handle_(handle) {}
    ~Internet()
    {
        if (handle_ != nullptr) {
            WinHttpCloseHandle(handle_);
        }
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

struct Address {
    std::wstring host;
    std::wstring path;  // path and query
    INTERNET_PORT port = 0;
    bool secure = false;
};

// Refuses what the link must never send or speak before any connection is made.
Result<Address> check_address(const std::string& url)
{
    const std::wstring wide = win::to_wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 ask for pointers into `wide` rather than copies.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUserNameLength = static_cast<DWORD>(-1);
    parts.dwPasswordLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    const std::string_view text(url);
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        text.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
            std::string_view::npos) {
        std::string scheme(text.substr(0, colon));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (scheme != "http" && scheme != "https") {
            return make_error("unsupported scheme: " + scheme);
        }
    }
    if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        return make_error("invalid address: " + win::last_error_text());
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return make_error("unsupported scheme: " + win::to_utf8(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength)));
    }
    if (parts.dwUserNameLength > 0 || parts.dwPasswordLength > 0) {
        return make_error("the address holds credentials; they are never sent");
    }
    if (parts.dwHostNameLength == 0) {
        return make_error("invalid address: no host");
    }
    Address address;
    address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    address.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    address.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // The fragment is the page's business, never sent.
    if (const auto hash = address.path.find(L'#'); hash != std::wstring::npos) {
        address.path.erase(hash);
    }
    if (address.path.empty()) {
        address.path = L"/";
    }
    address.port = parts.nPort;
    address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return address;
}

// WinHTTP has limits per phase only; the total is kept by giving each blocking call what is left
// of it. A read that starts with little time left waits no longer than that.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds total) : end_(Clock::now() + total) {}
    int remaining_ms() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
    }
    // Sets every phase's limit of `request` to the time left; false once none is left.
    bool apply(HINTERNET request) const
    {
        const int left = remaining_ms();
        if (left <= 0) {
            return false;
        }
        // A limit of 0 would mean "none" to WinHTTP.
        WinHttpSetTimeouts(request, left, left, left, left);
        DWORD response = static_cast<DWORD>(left);
        WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
        return true;
    }

private:
    Clock::time_point end_;
};

constexpr const char* kTimedOut = "the operation timed out";

std::string failure_text(DWORD code)
{
    // Wine's WinHTTP can pass a socket's own time-out through instead of its own code.
    if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) {
        return kTimedOut;
    }
    return win::error_text(code);
}

std::string size_text(std::size_t bytes)
{
    constexpr std::size_t kMiB = 1024U * 1024U;
    if (bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

void set_dword(HINTERNET handle, DWORD option, DWORD value)
{
    WinHttpSetOption(handle, option, &value, sizeof value);
}

}  // namespace

WinHttpClient::WinHttpClient(HttpClientSettings settings) : settings_(std::move(settings))
{
    const std::wstring agent = win::to_wide(settings_.user_agent);
    session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (session_ == nullptr) {
        throw std::runtime_error("WinHTTP: " + win::last_error_text());
    }
    // Redirects are followed, at most ten, and never from https down to http.
    set_dword(session_, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP);
    set_dword(session_, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, 10);
}

WinHttpClient::~WinHttpClient()
{
    if (session_ != nullptr) {
        WinHttpCloseHandle(session_);
    }
}

Result<HttpReply> WinHttpClient::get(const std::string& url, BodyRead read)
{
    auto address = check_address(url);
    if (!address) {
        return make_error(address.error());
    }
    const Deadline deadline(settings_.total_limit);
    const Internet connection(WinHttpConnect(session_, address->host.c_str(), address->port, 0));
    if (!connection) {
        return make_error(failure_text(GetLastError()));
    }
    const Internet request(WinHttpOpenRequest(connection.get(), L"GET", address->path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              address->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) {
        return make_error(failure_text(GetLastError()));
    }
    // Nothing identifying the user: no cookies, no automatic sign-in with the Windows account, no
    // answers to authentication challenges.
    set_dword(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION);
    set_dword(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);

    if (!deadline.apply(request.get())) {
        return make_error(kTimedOut);
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return make_error(failure_text(GetLastError()));
    }
    if (!deadline.apply(request.get())) {
        return make_error(kTimedOut);
    }
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
        return make_error(failure_text(GetLastError()));
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        return make_error(failure_text(GetLastError()));
    }
    HttpReply reply;
    reply.status = static_cast<long>(status);
    if (read != BodyRead::on_success || status < 200 || status > 299) {
        return reply;  // closing the request drops whatever body follows
    }

    std::string body;
    char buffer[16384];
    for (;;) {
        if (!deadline.apply(request.get())) {
            reply.body_error = kTimedOut;
            return reply;
        }
        DWORD got = 0;
        if (!WinHttpReadData(request.get(), buffer, sizeof buffer, &got)) {
            reply.body_error = failure_text(GetLastError());
            return reply;
        }
        if (got == 0) {
            break;
        }
        if (body.size() + got > settings_.max_body_bytes) {
            reply.body_error = "reply body larger than " + size_text(settings_.max_body_bytes);
            return reply;
        }
        body.append(buffer, got);
    }
    reply.body = std::move(body);
    return reply;
}

Result<std::unique_ptr<HttpClient>> WinHttpClientFactory::make(const HttpClientSettings& settings)
{
    try {
        return std::unique_ptr<HttpClient>(std::make_unique<WinHttpClient>(settings));
    } catch (const std::runtime_error& e) {
        return make_error(e.what());
    }
}

std::unique_ptr<HttpClientFactory> make_http_client_factory() { return std::make_unique<WinHttpClientFactory>(); }

}  // namespace varnel
