// SPDX-License-Identifier: MIT
#pragma once
// A helper program started by a test: it signals a named event when ready and is ended (with
// TerminateProcess) when the test is done with it.

#include <windows.h>

#include <string>

namespace varnel::test {

class ChildProcess {
public:
    // Starts `program` with `arguments` and a fresh event name appended; waits up to 20 s for it.
    ChildProcess(const std::wstring& program, const std::wstring& arguments)
    {
        static int counter = 0;
        const std::wstring event_name = L"varnel-test-ready-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                        std::to_wstring(++counter);
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
        std::wstring command = L"\"" + program + L"\" " + arguments + (arguments.empty() ? L"" : L" ") + event_name;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info_)) {
            const HANDLE waits[] = {ready, info_.hProcess};
            ready_ = WaitForMultipleObjects(2, waits, FALSE, 20'000) == WAIT_OBJECT_0;
        }
        CloseHandle(ready);
    }
    ~ChildProcess()
    {
        if (info_.hProcess != nullptr) {
            TerminateProcess(info_.hProcess, 0);
            WaitForSingleObject(info_.hProcess, 10'000);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool ready() const { return ready_; }
    DWORD id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_{};
    bool ready_ = false;
};

// A helper executable beside the test's own.
inline std::wstring helper_path(const wchar_t* name)
{
    wchar_t self[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, size);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

}  // namespace varnel::test
