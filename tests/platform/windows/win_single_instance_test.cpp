// SPDX-License-Identifier: MIT
// A second varnel.exe in the session: it ends with status 1 and the running one's main window
// comes forward. This test process plays the running one, with the main window as the shell
// makes it.

#include "shell/win_single_instance.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "shell/app_config.hpp"
#include "util/win_text.hpp"
#include "webview/win_window.hpp"
#include "win_input_support.hpp"

namespace varnel::win {
namespace {

std::unique_ptr<WinWindow> make(std::string_view label)
{
    for (const auto& definition : window_definitions()) {
        if (definition.label == label) {
            auto window = WinWindow::create(definition, nullptr);
            if (window) {
                return std::move(*window);
            }
        }
    }
    ADD_FAILURE() << "cannot make window " << label;
    return nullptr;
}

TEST(SingleInstance, SecondCopyBringsTheFirstForwardAndEndsWithStatusOne)
{
    const InstanceClaim claim;
    ASSERT_TRUE(claim.first()) << "another varnel is running in this session";
    EXPECT_FALSE(InstanceClaim().first()) << "a second claim in the session finds the first";

    const auto main = make(kMainLabel);
    ASSERT_TRUE(main);
    main->mark_as_instance_main();
    ASSERT_TRUE(main->minimize());
    const auto other = make(kFeedLabel);  // stands in for the game in front
    ASSERT_TRUE(other);
    ShowWindow(other->hwnd(), SW_SHOW);
    SetForegroundWindow(other->hwnd());

    // The build path is a Unix one; Wine shows the root as drive Z:.
    std::wstring program = L"Z:" + to_wide(VARNEL_EXE);
    std::replace(program.begin(), program.end(), L'/', L'\\');
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // Our windows must answer while the second copy runs: pump until it has ended.
    const bool ended = test::pump_until(
        [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, std::chrono::seconds(60));
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    if (!ended) {
        TerminateProcess(process.hProcess, 0);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, 1U);

    test::pump_until([&] { return GetForegroundWindow() == main->hwnd(); });
    EXPECT_EQ(GetForegroundWindow(), main->hwnd());
    EXPECT_TRUE(IsWindowVisible(main->hwnd()));
    EXPECT_FALSE(IsIconic(main->hwnd())) << "a minimised main window is restored";
}

}  // namespace
}  // namespace varnel::win
