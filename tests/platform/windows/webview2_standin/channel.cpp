// SPDX-License-Identifier: MIT
#include "channel.hpp"

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace standin {

namespace {

// A function-local static, so the mutex exists by the time the Channel constructor sends its first
// record.
std::mutex& send_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// A single send may take only part of the text, so this loops: of 10 bytes with 4 taken, the next
// call offers the remaining 6. False means the line may have gone out in part.
bool send_all(SOCKET socket, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const int n = ::send(socket, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Channel& Channel::get()
{
    static Channel channel;
    return channel;
}

// Each early return leaves socket_ at its initial value, so connected() stays false and later
// sends do nothing.
Channel::Channel()
{
    const char* port_text = std::getenv("VARNEL_WEBVIEW2_STANDIN_PORT");
    if (port_text == nullptr) {
        return;
    }
    // Text that doesn't start with a number parses as 0, which the range check below rejects
    // before Winsock is started.
    const long port = std::strtol(port_text, nullptr, 10);
    WSADATA data{};
    if (port <= 0 || port > 65535 || WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return;
    }
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        closesocket(s);
        return;
    }
    // Every record is one small line the test waits for: no batching.
    const BOOL no_delay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof(no_delay));
    // Stored only once connected, and before the greeting, because send() drops records while
    // connected() is false.
    socket_ = static_cast<unsigned long long>(s);
    send(Json{{"hello", "standin"}, {"pid", GetCurrentProcessId()}});
}

void Channel::send(const Json& record) noexcept
{
    if (!connected()) {
        return;
    }
    try {
        // The dump has no indentation and escapes newlines inside strings, so the added one is the
        // only line end. Invalid UTF-8 is replaced rather than thrown on.
        const std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        // Held for the whole line, so records sent from different threads don't mix.
        const std::lock_guard lock(send_mutex());
        send_all(static_cast<SOCKET>(socket_), line);
    } catch (...) {
    }
}

// Only the first call on a connected channel takes effect; a later handler is dropped. reading_
// has no lock, so calls must not overlap.
void Channel::start_reading(std::function<void(Json)> handler)
{
    if (!connected() || reading_) {
        return;
    }
    reading_ = true;
    // The loader may have been loaded and let go before (the shell's runtime check), leaving a
    // connection that reads nothing: this one is where operations go.
    send(Json{{"reading", true}});
    // Ends when the test closes the connection; the process may end first, which ends it too.
    std::thread([s = static_cast<SOCKET>(socket_), handler = std::move(handler)] {
        // Bytes received but not yet ended by a newline; a record may span several reads.
        std::string pending;
        char buffer[4096];
        for (;;) {
            const int n = ::recv(s, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            // One read may complete several lines or none: with "{}\n{" pending, the handler gets
            // {} and "{" waits for more.
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                try {
                    // The catch covers the handler as well as the parse: an exception leaving the
                    // thread would end the process, whereas here it is reported and the next line
                    // is read.
                    handler(Json::parse(line));
                } catch (const std::exception& e) {
                    Channel::get().send(Json{{"event", "error"}, {"what", std::string("bad operation: ") + e.what()}});
                }
            }
        }
    }).detach();
}

std::string to_utf8(const wchar_t* text)
{
    if (text == nullptr || *text == 0) {
        return {};
    }
    // A length of -1 counts the terminator too: "é" gives 3, and the resize below trims it to 2
    // bytes. On failure the result is empty.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::wstring to_wide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    // With an explicit length no terminator is counted, so the size is exact. A length of zero is
    // an error for this call, hence the early return above.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The extra element holds the terminator. Returns null when the allocation fails.
wchar_t* co_string(const std::wstring& text) noexcept
{
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr) {
        std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    }
    return out;
}

}  // namespace standin
