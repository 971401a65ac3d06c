// SPDX-License-Identifier: MIT
#pragma once
// The stand-in's line to the test: one loopback TCP connection to the port in
// VARNEL_WEBVIEW2_STANDIN_PORT, one JSON object per line each way. The stand-in reports what the
// shell does ({"event": ...}); the test sends operations ({"op": ...}), which a reader thread
// hands to the command handler. Each load of the DLL connects anew (the shell loads it once to
// ask for the runtime's version and lets it go): {"reading": true} marks the connection that
// takes operations.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace standin {

using Json = nlohmann::json;

class Channel {
public:
    // The process's one connection, made on first use. Without the environment variable, or when
    // the test is not listening, it stays unconnected and sends nothing.
    static Channel& get();

    bool connected() const { return socket_ != ~0ull; }
    // Any thread; a failed send is dropped (the test sees the gap).
    void send(const Json& record) noexcept;
    // Starts reading the test's operations; `handler` runs on the reader thread, once per line.
    void start_reading(std::function<void(Json)> handler);

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

private:
    Channel();
    ~Channel() = default;

    unsigned long long socket_ = ~0ull;  // SOCKET
    bool reading_ = false;
};

// UTF-16 to UTF-8 and back, for the text the shell hands over and gets back.
std::string to_utf8(const wchar_t* text);
std::wstring to_wide(const std::string& text);

// A copy the caller frees with CoTaskMemFree, as WebView2 hands out strings.
wchar_t* co_string(const std::wstring& text) noexcept;

}  // namespace standin
