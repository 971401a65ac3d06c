// SPDX-License-Identifier: MIT
#pragma once
// The event arguments the stand-in raises, holding what the test chose and recording what the
// shell's handlers set on them.

#include <string>

#include "channel.hpp"
#include "com_object.hpp"

namespace standin {

// Like the other argument classes here, create it with new and hold it in a Com: the count starts
// at 1 and the last Release deletes the object. Interface methods that are not overridden come
// from NotImplemented.
class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // `data` is what the page posted: a string arrives as a string, anything else as JSON only.
    WebMessageArgs(std::string source, Json data);
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

private:
    std::string source_;
    // Kept as JSON rather than text, so that TryGetWebMessageAsString can still tell a posted
    // string from any other value.
    Json data_;
};

// Carries a decision back: a handler calls put_Cancel, and the code that raised the event reads
// cancelled() afterwards. That code needs its own reference to do so, as the object goes with its
// last Release.
class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::string uri, bool user_initiated, UINT64 navigation);
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
    // Meaningful once the handlers have run; before that it gives the default, false.
    bool cancelled() const { return cancel_; }

private:
    std::string uri_;
    bool user_initiated_;
    // Also held by ContentLoadingArgs and NavigationCompletedArgs. Handlers match the events of
    // one navigation by this id, so pass the same number to all three.
    UINT64 navigation_;
    bool cancel_ = false;
};

// Read-only for the handler: nothing set here flows back, so there is no outcome to read.
class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(UINT64 navigation);
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

private:
    UINT64 navigation_;
};

// Reports how a navigation ended, with all three values fixed at construction.
class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation);
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    UINT64 navigation_;
};

// Records how a handler answers a request for a new window. The two flags are independent, and
// either of them is enough to keep outcome() from reporting a popup.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::string uri, bool user_initiated);
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override;
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    // A snapshot of the flags as JSON, to be taken after the handlers have returned.
    Json outcome() const;

private:
    std::string uri_;
    bool user_initiated_;
    bool handled_ = false;
    // True when the latest put_NewWindow got a non-null view.
    bool new_window_ = false;
};

// Only the address is provided, for a handler that asks DownloadStartingArgs what is being
// downloaded.
class DownloadOperation final : public ComObject<ICoreWebView2DownloadOperation> {
public:
    explicit DownloadOperation(std::string uri);
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;

private:
    std::string uri_;
};

// Owns one DownloadOperation for its whole life, so repeated get_DownloadOperation calls give the
// same object.
class DownloadStartingArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs> {
public:
    explicit DownloadStartingArgs(std::string uri);
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    // Untouched by a handler, it reports cancel false, handled false and downloaded true.
    Json outcome() const;

private:
    // Typed as the concrete class; put_value converts it to the interface pointer when it is
    // handed out.
    Com<DownloadOperation> operation_;
    bool cancel_ = false;
    bool handled_ = false;
};

// The kind is passed through unchecked, so a test can raise a value outside the enum and see how a
// handler takes it.
class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Both key status getters are worked out from kind_ and key_ on demand, so the two agree without
// any extra state.
class AcceleratorKeyArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key);
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override;
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override;
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override;
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    // Lets the code that raised the key see whether a handler claimed it, without going through
    // the BOOL getter.
    bool handled() const { return handled_; }

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
    bool handled_ = false;
};

// Only the exit kind varies; the process id is a constant in the getter, so it can't tell two
// browsers apart.
class BrowserExitedArgs final : public ComObject<ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    explicit BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);
    HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;

private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

// The handler's answer is the last state put; address, kind and user_initiated_ stay as
// constructed.
class PermissionArgs final : public ComObject<ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated);
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
    // Gives the state by name, so the test need not know the enum's numbers.
    Json outcome() const;

private:
    std::string uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    bool user_initiated_;
    // Stays at the default when no handler decides, which lets outcome() tell "no decision" from
    // an explicit deny.
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

}  // namespace standin
