// SPDX-License-Identifier: MIT
#include "http/winhttp_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/http_client_contract.hpp"
#include "util/win_text.hpp"

namespace varnel::http_contract {

// The simulated CRCON server that the CTest fixture started; its address is in the state file.
std::string server_base()
{
    std::ifstream state(CRCON_STATE_FILE);
    std::string url;
    state >> url;
    return url;
}

// Posts to the server's control endpoint with WinHTTP directly, so the tests need no other tool.
void post_control(const std::string& base, const std::string& json)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    const std::wstring url = win::to_wide(base);
    ASSERT_TRUE(WinHttpCrackUrl(url.c_str(), 0, 0, &parts));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    HINTERNET session = WinHttpOpen(L"varnel-test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
    HINTERNET request = WinHttpOpenRequest(connection, L"POST", L"/_control", nullptr, nullptr, nullptr, 0);
    const BOOL sent = WinHttpSendRequest(request, L"Content-Type: application/json", static_cast<DWORD>(-1),
                                         const_cast<char*>(json.data()), static_cast<DWORD>(json.size()),
                                         static_cast<DWORD>(json.size()), 0) &&
                      WinHttpReceiveResponse(request, nullptr);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    ASSERT_TRUE(sent) << "control request failed";
}

}  // namespace varnel::http_contract
