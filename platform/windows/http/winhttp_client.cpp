// SPDX-License-Identifier: MIT
#include "http/winhttp_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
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

constexpr const char* kTimedOut = "the operation timed out";

std::string failure_text(DWORD code)
{
    // Wine's WinHTTP can pass a socket's own time-out through instead of its own code.
    if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) {
        return kTimedOut;
    }
    return win::error_text(code);
}

// A Win32 event.
class Event {
public:
    Event() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        if (handle_ == nullptr) {
            throw std::runtime_error("cannot make an event: " + win::last_error_text());
        }
    }
    ~Event() { CloseHandle(handle_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }
    void set() const { SetEvent(handle_); }

private:
    HANDLE handle_;
};

// One request in WinHTTP's asynchronous mode. Each step is begun here and completes on a WinHTTP
// thread (the status callback), which signals `step`; the calling thread waits for that, the
// canceller or the deadline, whichever comes first. Only the calling thread closes the request:
// a cancel or a time-out wakes it, it closes the handle, and it waits for WinHTTP's last callback
// (HANDLE_CLOSING) before this object may go, since a step under way still writes into it.
class Exchange {
public:
    static constexpr std::size_t kBufferBytes = 16384;

    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    enum class Wait { unknown, done, failed, cancelled, timed_out };

    // Adopts `request` (made on a session with the status callback below).
    void start(HINTERNET request) { request_ = request; }
    HINTERNET request() const { return request_; }
    char* buffer() { return buffer_; }

    // Waits for the step begun last. `limit_ms` is what is left of the deadline.
    Wait wait_step(int limit_ms)
    {
        const HANDLE waits[] = {step_.get(), cancel_.get()};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(std::max(limit_ms, 0)));
        if (woke == WAIT_OBJECT_0) {
            return error_ == ERROR_SUCCESS ? Wait::done : Wait::failed;
        }
        return woke == WAIT_OBJECT_0 + 1 ? Wait::cancelled : Wait::timed_out;
    }
    DWORD error() const { return error_; }
    DWORD bytes() const { return bytes_; }
    HANDLE cancel_event() const { return cancel_.get(); }

    // Closes the request and waits for its last callback. False when that never came: the caller
    // must then leave this object alone for good.
    bool close()
    {
        if (request_ == nullptr) {
            return true;
        }
        WinHttpCloseHandle(request_);
        request_ = nullptr;
        return WaitForSingleObject(closed_.get(), 30'000) == WAIT_OBJECT_0;
    }

    static void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
    {
        auto* self = reinterpret_cast<Exchange*>(context);
        if (self == nullptr) {
            return;
        }
        switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            self->finish(ERROR_SUCCESS, 0);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            self->finish(ERROR_SUCCESS, length);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            self->finish(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError, 0);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            self->closed_.set();
            break;
        default:
            break;
        }
    }

private:
    void finish(DWORD error, DWORD bytes)
    {
        error_ = error;
        bytes_ = bytes;
        step_.set();  // the event orders these writes before the waiting thread's reads
    }

    HINTERNET request_ = nullptr;
    Event step_;
    Event cancel_;
    Event closed_;
    DWORD error_ = ERROR_SUCCESS;
    DWORD bytes_ = 0;
    char buffer_[kBufferBytes];
};

// What a wait that did not complete its step means for the caller.
std::string interrupted_text(Exchange::Wait wait, DWORD error)
{
    switch (wait) {
    case Exchange::Wait::cancelled:
        return std::string(kHttpCancelled);
    case Exchange::Wait::timed_out:
        return kTimedOut;
    default:
        return failure_text(error);
    }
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

// The steps of one request after it is made: send, headers, status, body.
Result<HttpReply> exchange_steps(Exchange& exchange, BodyRead read, std::size_t max_body_bytes,
                                 const std::function<int()>& left_ms)
{
    HINTERNET request = exchange.request();
    auto step = [&]() -> std::optional<std::string> {
        const auto wait = exchange.wait_step(left_ms());
        if (wait == Exchange::Wait::done) {
            return std::nullopt;
        }
        return interrupted_text(wait, exchange.error());
    };
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            reinterpret_cast<DWORD_PTR>(&exchange))) {
        return make_error(failure_text(GetLastError()));
    }
    if (auto failed = step()) {
        return make_error(*failed);
    }
    if (!WinHttpReceiveResponse(request, nullptr)) {
        return make_error(failure_text(GetLastError()));
    }
    if (auto failed = step()) {
        return make_error(*failed);
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        return make_error(failure_text(GetLastError()));
    }
    HttpReply reply;
    reply.status = static_cast<long>(status);
    if (read != BodyRead::on_success || status < 200 || status > 299) {
        return reply;  // closing the request drops whatever body follows
    }

    std::string body;
    for (;;) {
        // A body that keeps coming completes each read at once: the deadline is checked here too.
        if (left_ms() <= 0) {
            reply.body_error = kTimedOut;
            return reply;
        }
        if (!WinHttpReadData(request, exchange.buffer(), Exchange::kBufferBytes, nullptr)) {
            reply.body_error = failure_text(GetLastError());
            return reply;
        }
        if (auto failed = step()) {
            if (*failed == kHttpCancelled) {
                return make_error(*failed);
            }
            reply.body_error = *failed;
            return reply;
        }
        const DWORD got = exchange.bytes();
        if (got == 0) {
            break;
        }
        if (body.size() + got > max_body_bytes) {
            reply.body_error = "reply body larger than " + size_text(max_body_bytes);
            return reply;
        }
        body.append(exchange.buffer(), got);
    }
    reply.body = std::move(body);
    return reply;
}

// Automatic proxy finding (Windows 8.1 and later) uses the system's proxy settings and WPAD;
// where WinHTTP does not know it (older Windows, Wine), the settings of netsh winhttp serve.
HINTERNET open_session(const std::wstring& agent)
{
    HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session == nullptr) {
        session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    return session;
}

}  // namespace

WinHttpClient::WinHttpClient(HttpClientSettings settings) : settings_(std::move(settings))
{
    session_ = open_session(win::to_wide(settings_.user_agent));
    if (session_ == nullptr) {
        throw std::runtime_error("WinHTTP: " + win::last_error_text());
    }
    // Every request and connection of the session reports to Exchange::on_status.
    if (WinHttpSetStatusCallback(session_, &Exchange::on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
        const std::string error = win::last_error_text();
        WinHttpCloseHandle(session_);
        throw std::runtime_error("WinHTTP: " + error);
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
    HttpCancel never;
    return get_cancellable(url, read, never);
}

Result<HttpReply> WinHttpClient::get_cancellable(const std::string& url, BodyRead read, HttpCancel& cancel)
{
    auto address = check_address(url);
    if (!address) {
        return make_error(address.error());
    }
    if (cancel.cancelled()) {
        return make_error(std::string(kHttpCancelled));
    }
    const auto end = Clock::now() + settings_.total_limit;
    const std::function<int()> left_ms = [end] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
    };
    const Internet connection(WinHttpConnect(session_, address->host.c_str(), address->port, 0));
    if (!connection) {
        return make_error(failure_text(GetLastError()));
    }
    HINTERNET request = WinHttpOpenRequest(connection.get(), L"GET", address->path.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           address->secure ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) {
        return make_error(failure_text(GetLastError()));
    }
    // On the heap: if WinHTTP never lets the request go, the exchange is left to it (see below).
    auto exchange = std::make_unique<Exchange>();
    exchange->start(request);
    auto context = reinterpret_cast<DWORD_PTR>(exchange.get());
    WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    // Nothing identifying the user: no cookies, no automatic sign-in with the Windows account, no
    // answers to authentication challenges.
    set_dword(request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION);
    set_dword(request, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH);

    // The canceller only wakes this thread; the request is closed here, never under its feet.
    const HANDLE woken = exchange->cancel_event();
    cancel.set_hook([woken] { SetEvent(woken); });
    auto result = exchange_steps(*exchange, read, settings_.max_body_bytes, left_ms);
    cancel.set_hook({});
    if (!exchange->close()) {
        // A step still under way writes into the exchange: it must outlive this call.
        (void)exchange.release();
    }
    return result;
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
