// SPDX-License-Identifier: MIT
#include "common/curl/curl_http_client.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <curl/curl.h>

#include "crcon_platform.hpp"
#include "util/guard.hpp"
#include "util/utf8.hpp"

namespace varnel {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

Result<void> init_curl_once()
{
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) {
        return make_error(std::string("libcurl: ") + curl_easy_strerror(code));
    }
    return {};
}

bool has_part(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    const bool present = curl_url_get(url, part, &text, 0) == CURLUE_OK && text != nullptr;
    CurlString owned(text);
    return present && owned.get()[0] != '\0';
}

// Refuses what the link must never send or speak before any connection is made.
Result<void> check_address(const std::string& address)
{
    UrlHandle url(curl_url());
    if (!url) {
        return make_error("out of memory");
    }
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0); code != CURLUE_OK) {
        return make_error(std::string("invalid address: ") + curl_url_strerror(code));
    }
    char* scheme_text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme_text, 0) != CURLUE_OK) {
        return make_error("invalid address: no scheme");
    }
    const CurlString scheme(scheme_text);
    const std::string_view name(scheme.get());
    if (name != "http" && name != "https") {
        return make_error("unsupported scheme: " + std::string(name));
    }
    if (has_part(url.get(), CURLUPART_USER) || has_part(url.get(), CURLUPART_PASSWORD)) {
        return make_error("the address holds credentials; they are never sent");
    }
    return {};
}

struct Transfer {
    BodyRead read = BodyRead::unknown;
    CURL* handle = nullptr;
    std::size_t max_body_bytes = 0;
    std::string body;
    bool headers_done = false;    // the final response's status line and headers are in
    bool stopped_early = false;   // we ended the transfer because the body is not wanted
    bool body_too_large = false;

    long status() const
    {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    bool wants_body(long code) const
    {
        return read == BodyRead::on_success && code >= 200 && code <= 299;
    }
};

// Returned by a libcurl callback, ends the transfer.
constexpr std::size_t kAbortTransfer = 0;

// Allocates nothing and cannot throw.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        transfer.headers_done = false;  // a new response (after a 1xx or a redirect)
    } else if (line == "\r\n" || line == "\n") {
        // 1xx responses are followed by the real one; redirects by the next request's.
        transfer.headers_done = transfer.status() >= 200;
    }
    return bytes;
}

// Appending can throw (out of memory); nothing may unwind through libcurl, so a failure ends the
// transfer instead.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    return guarded("HTTP body", kAbortTransfer, [&]() -> std::size_t {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        if (!transfer.wants_body(transfer.status())) {
            transfer.stopped_early = true;
            return kAbortTransfer;  // the status is all the caller needs
        }
        if (transfer.body.size() + bytes > transfer.max_body_bytes) {
            transfer.body_too_large = true;
            return kAbortTransfer;
        }
        transfer.body.append(data, bytes);
        return bytes;
    });
}

std::string size_text(std::size_t bytes)
{
    constexpr std::size_t kMiB = 1024U * 1024U;
    if (bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

}  // namespace

CurlHttpClient::CurlHttpClient(HttpClientSettings settings, std::string ca_bundle)
    : settings_(std::move(settings)), ca_bundle_(std::move(ca_bundle))
{
}

Result<HttpReply> CurlHttpClient::get(const std::string& url, BodyRead read)
{
    if (auto checked = check_address(url); !checked) {
        return make_error(checked.error());
    }
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        return make_error("libcurl: cannot create a transfer");
    }
    CURL* h = easy.get();
    Transfer transfer;
    transfer.read = read;
    transfer.handle = h;
    transfer.max_body_bytes = settings_.max_body_bytes;
    char error_text[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_limit.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name lookups
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_bundle_.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);  // only the named list, not a directory
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // A reply that announces a larger body is refused before any of it is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.max_body_bytes));

    const CURLcode code = curl_easy_perform(h);
    HttpReply reply;
    reply.status = transfer.status();
    if (code == CURLE_OK || transfer.stopped_early) {
        if (transfer.wants_body(reply.status)) {
            reply.body = std::move(transfer.body);
        }
        return reply;
    }
    if (transfer.body_too_large) {
        reply.body_error = "reply body larger than " + size_text(settings_.max_body_bytes);
        return reply;
    }
    if (code == CURLE_FILESIZE_EXCEEDED && reply.status != 0) {
        // Refused on the announced length, while the headers were still arriving: the status
        // is known, and the body is either not wanted or too large.
        if (transfer.wants_body(reply.status)) {
            reply.body_error = "reply body larger than " + size_text(settings_.max_body_bytes);
        }
        return reply;
    }
    // libcurl's message can quote what the server sent, and its buffer may cut a character in two.
    const std::string text =
        escape_invalid_utf8(error_text[0] != '\0' ? std::string_view(error_text) : curl_easy_strerror(code));
    if (transfer.headers_done) {
        // The status is in; what failed is reading the body, which matters only if it is wanted.
        if (transfer.wants_body(reply.status)) {
            reply.body_error = text;
        }
        return reply;
    }
    return make_error(text);
}

CurlHttpClientFactory::CurlHttpClientFactory(std::string ca_bundle) : ca_bundle_(std::move(ca_bundle)) {}

Result<std::unique_ptr<HttpClient>> CurlHttpClientFactory::make(const HttpClientSettings& settings)
{
    if (auto init = init_curl_once(); !init) {
        return make_error(init.error());
    }
    // The root list is read at each TLS handshake; a missing one would make every https
    // request fail later, so refuse to build the client now.
    if (std::FILE* file = std::fopen(ca_bundle_.c_str(), "rb")) {
        std::fclose(file);
    } else {
        return make_error("cannot read the root certificate list " + ca_bundle_);
    }
    return std::unique_ptr<HttpClient>(std::make_unique<CurlHttpClient>(settings, ca_bundle_));
}

std::unique_ptr<HttpClientFactory> make_http_client_factory()
{
    return std::make_unique<CurlHttpClientFactory>(VARNEL_CA_BUNDLE);
}

}  // namespace varnel
