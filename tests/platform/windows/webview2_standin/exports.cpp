// SPDX-License-Identifier: MIT
// The exports of WebView2Loader.dll (the same five as the SDK's loader). The two the shell uses
// start the stand-in runtime; the others answer E_NOTIMPL, and say so to the test.

#include <objbase.h>

#include <cstdio>
#include <utility>

#include "runtime.hpp"
#include "ui_queue.hpp"

namespace standin {

namespace {

// What the stand-in claims to be; any version the shell accepts will do.
constexpr const wchar_t* kVersion = L"128.0.2739.42";

std::string iid_text(REFIID iid)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

void start_reading_operations()
{
    Channel::get().start_reading([](Json op) {
        // Run on the UI thread, in the order sent, between the shell's own messages.
        UiQueue::get().post([op = std::move(op)] { run_operation(op); });
    });
}

bool on_single_threaded_apartment()
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
}

}  // namespace

HRESULT not_implemented(const char* method) noexcept
{
    Channel::get().send(Json{{"event", "not_implemented"}, {"method", method}});
    return E_NOTIMPL;
}

void no_interface(const char* object, REFIID iid) noexcept
{
    try {
        Channel::get().send(Json{{"event", "no_interface"}, {"object", object}, {"iid", iid_text(iid)}});
    } catch (...) {
    }
}

}  // namespace standin

using standin::Channel;
using standin::Json;

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version)
{
    if (version == nullptr) {
        return E_POINTER;
    }
    *version = nullptr;
    Channel& channel = Channel::get();
    channel.send(Json{{"event", "version_asked"}, {"browser_folder", standin::to_utf8(browser_folder)}});
    if (!channel.connected()) {
        // No test to talk to: as a machine without a runtime.
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    *version = standin::co_string(standin::kVersion);
    return *version != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                ICoreWebView2EnvironmentOptions* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    try {
        Channel& channel = Channel::get();
        if (handler == nullptr) {
            return E_POINTER;
        }
        if (!channel.connected()) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        // The runtime's objects live on a single-threaded apartment's thread, and so do its callbacks.
        if (!standin::on_single_threaded_apartment()) {
            channel.send(Json{{"event", "not_on_sta"}});
            return CO_E_NOTINITIALIZED;
        }
        if (!standin::UiQueue::get().adopt_current_thread()) {
            channel.send(Json{{"event", "wrong_thread"}, {"method", "CreateCoreWebView2EnvironmentWithOptions"}});
            return RPC_E_WRONG_THREAD;
        }
        static int environments = 0;
        const int id = ++environments;
        const std::string folder = standin::to_utf8(user_data_folder);
        // A new browser on a folder whose dead browser is still going away may find the folder
        // in use on a real runtime: the test checks the shell waits.
        channel.send(Json{{"event", "environment_requested"},
                          {"environment", id},
                          {"browser_folder", standin::to_utf8(browser_folder)},
                          {"user_data_folder", folder},
                          {"options", options != nullptr},
                          {"old_browser_exiting", standin::Environment::exiting(folder)}});
        standin::start_reading_operations();
        auto done = standin::Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler);
        const HRESULT failure = std::exchange(standin::next_environment_failure(), S_OK);
        standin::UiQueue::get().post([done, id, folder, failure] {
            if (FAILED(failure)) {
                Channel::get().send(Json{{"event", "environment_failed"}, {"environment", id}});
                const standin::UiQueue::HandlerScope scope("CreateCoreWebView2EnvironmentCompleted");
                done->Invoke(failure, nullptr);
                return;
            }
            standin::Com<standin::Environment> environment(new standin::Environment(id, folder));
            standin::environments()[id] = environment;
            Channel::get().send(Json{{"event", "environment_created"}, {"environment", id}});
            const standin::UiQueue::HandlerScope scope("CreateCoreWebView2EnvironmentCompleted");
            done->Invoke(S_OK, environment.get());
        });
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

STDAPI CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)
{
    return standin::not_implemented("CreateCoreWebView2Environment");
}

STDAPI CompareBrowserVersions(PCWSTR, PCWSTR, int*)
{
    return standin::not_implemented("CompareBrowserVersions");
}

STDAPI GetAvailableCoreWebView2BrowserVersionStringWithOptions(PCWSTR, ICoreWebView2EnvironmentOptions*, LPWSTR*)
{
    return standin::not_implemented("GetAvailableCoreWebView2BrowserVersionStringWithOptions");
}
