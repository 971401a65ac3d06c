// SPDX-License-Identifier: MIT
#pragma once
// The stand-in runtime's objects: an environment (one "browser process"), and per view a
// controller, the view itself and its settings. Everything the shell sets is reported to the test;
// what the test asks for (a page's message, a process failure, a new-window request ...) is raised
// as the runtime would raise it. UI thread only, as with the runtime: a call from another thread
// answers RPC_E_WRONG_THREAD and is reported.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "channel.hpp"
#include "com_object.hpp"

namespace standin {

class WebView;

// A handler list of one event, with the runtime's tokens.
template <class Handler>
class EventHandlers {
public:
    HRESULT add(Handler* handler, EventRegistrationToken* token);
    HRESULT remove(EventRegistrationToken token);
    // Calls each handler registered now with (sender, args), in registration order.
    template <class Sender, class Args>
    void raise(const char* event, Sender* sender, Args* args);
    std::size_t size() const { return handlers_.size(); }
    void clear() { handlers_.clear(); }

private:
    std::vector<std::pair<std::int64_t, Com<Handler>>> handlers_;
};

class Environment final : public ComObject<ICoreWebView2Environment5> {
public:
    Environment(int id, std::string user_data_folder);
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override;

    int id() const { return id_; }
    bool alive() const { return alive_; }
    // The browser process died: every view of this environment goes with it. Its processes are
    // gone, and its user data folder free, only at processes_exited().
    void lose();
    // BrowserProcessExited, once the test says the dead browser's processes have all ended.
    void processes_exited();
    // Whether a browser of an environment on `folder` died and its processes have not ended yet.
    static bool exiting(const std::string& folder);

private:
    int id_;
    std::string user_data_folder_;
    bool alive_ = true;
    bool exited_ = false;
    EventHandlers<ICoreWebView2BrowserProcessExitedEventHandler> exited_handlers_;
};

// Every environment made, by id (UI thread).
std::map<int, Com<Environment>>& environments();
// The HRESULT the next environment's creation completes with (S_OK: it succeeds), set by the test.
HRESULT& next_environment_failure();

class Settings final : public ComObject<ICoreWebView2Settings3> {
public:
    explicit Settings(int view);
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override { return put("IsScriptEnabled", value); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override { return put("IsWebMessageEnabled", value); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) override
    {
        return put("AreDefaultScriptDialogsEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override { return put("IsStatusBarEnabled", value); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override { return put("AreDevToolsEnabled", value); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override
    {
        return put("AreDefaultContextMenusEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override { return put("AreHostObjectsAllowed", value); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override { return put("IsZoomControlEnabled", value); }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) override
    {
        return put("IsBuiltInErrorPageEnabled", value);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override
    {
        return put("AreBrowserAcceleratorKeysEnabled", value);
    }
    bool web_messages_enabled() const { return web_messages_; }

private:
    HRESULT put(const char* name, BOOL value);
    int view_;
    bool web_messages_ = true;  // the runtime's default
};

class Controller final : public ComObject<ICoreWebView2Controller2> {
public:
    Controller(Environment& environment, int view, HWND parent);
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;

    WebView& view() { return *view_.get(); }
    // A key pressed while the page has the focus, as the runtime offers it to the host first.
    void key_pressed(UINT key, bool system);
    Environment& environment() { return *environment_.get(); }
    // The environment died or the controller was closed: calls fail from now on.
    void end(const char* why);

private:
    HRESULT usable(const char* method) const;

    Com<Environment> environment_;
    Com<WebView> view_;
    int id_;
    HWND parent_;
    RECT bounds_{};
    bool visible_ = true;  // the runtime's default
    COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
    EventHandlers<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_;
    bool ended_ = false;
};

class WebView final : public ComObject<ICoreWebView2_4> {
public:
    WebView(int id, Environment& environment);
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;

    int id() const { return id_; }
    // The test's operations on this view (UI thread).
    void page_navigates(const std::string& uri);
    void page_posts(const std::string& source, const Json& data, std::int64_t document);
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void new_window_requested(const std::string& uri);
    void download_starting(const std::string& uri);
    void permission_requested(const std::string& uri, COREWEBVIEW2_PERMISSION_KIND kind);
    void end();

private:
    struct Script {
        std::string id;
        std::string text;
        bool ready = false;  // its addition completed: documents created from now on run it
    };
    HRESULT usable(const char* method) const;
    std::vector<std::string> ready_scripts() const;
    // Starts a navigation later from the message loop, as the runtime does.
    void start_navigation(std::string uri, bool user_initiated, std::vector<std::string> scripts);
    template <class Handler>
    HRESULT add_handler(const char* event, EventHandlers<Handler>& list, Handler* handler, EventRegistrationToken* token);
    template <class Handler>
    HRESULT remove_handler(const char* event, EventHandlers<Handler>& list, EventRegistrationToken token);

    int id_;
    Com<Environment> environment_;
    Com<Settings> settings_;
    std::string source_ = "about:blank";
    std::int64_t document_ = 0;  // the document showing now; 0 before the first
    std::vector<Script> scripts_;
    bool ended_ = false;
    EventHandlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    EventHandlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
    EventHandlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
    EventHandlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    EventHandlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
    EventHandlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    EventHandlers<ICoreWebView2PermissionRequestedEventHandler> permission_;
    EventHandlers<ICoreWebView2DownloadStartingEventHandler> download_;
};

// The live controllers by view id, for the test's operations (UI thread).
std::map<int, Com<Controller>>& live_controllers();

// Runs the test's operation `op` (UI thread, or any thread for the few that need none).
void run_operation(const Json& op);

}  // namespace standin
