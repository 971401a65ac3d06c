// SPDX-License-Identifier: MIT
#include "event_args.hpp"

namespace standin {

namespace {

// Shared by the string getters. The caller gets its own wide copy of the stored text and, by the
// WebView2 convention, frees it with CoTaskMemFree. A null `out` is refused before any conversion,
// and a null from co_string becomes E_OUTOFMEMORY, so S_OK means *out holds a string.
HRESULT put_string(LPWSTR* out, const std::string& text)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = co_string(to_wide(text));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// T comes from the out pointer and V from the value, so the two may differ: get_NewWindow passes
// nullptr and get_DownloadOperation a DownloadOperation*, and the static_cast turns both into the
// interface pointer the caller declared. With a null `out` nothing is written.
template <class T, class V>
HRESULT put_value(T* out, V value)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = static_cast<T>(value);
    return S_OK;
}

}  // namespace

// The name handed to ComObject is what no_interface reports when QueryInterface is asked for an id
// outside the list. The list holds this one id; IUnknown is answered besides.
WebMessageArgs::WebMessageArgs(std::string source, Json data)
    : ComObject("WebMessageReceivedEventArgs", {IID_ICoreWebView2WebMessageReceivedEventArgs}),
      source_(std::move(source)), data_(std::move(data))
{
}

HRESULT WebMessageArgs::get_Source(LPWSTR* source)
{
    return put_string(source, source_);
}

HRESULT WebMessageArgs::get_WebMessageAsJson(LPWSTR* json)
{
    // dump() serialises whatever was posted, so a string keeps its JSON quotes: a posted hi comes
    // back as "hi", quotes included, where TryGetWebMessageAsString gives plain hi.
    return put_string(json, data_.dump());
}

HRESULT WebMessageArgs::TryGetWebMessageAsString(LPWSTR* text)
{
    if (text == nullptr) {
        return E_POINTER;
    }
    // The type is tested first because get<std::string>() throws for a number or an object. A
    // posted 5 therefore ends here, with a null *text, and can be read only through
    // get_WebMessageAsJson.
    if (!data_.is_string()) {
        *text = nullptr;
        return E_INVALIDARG;  // as the runtime answers for a message that was not a string
    }
    return put_string(text, data_.get<std::string>());
}

NavigationStartingArgs::NavigationStartingArgs(std::string uri, bool user_initiated, UINT64 navigation)
    : ComObject("NavigationStartingEventArgs", {IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)),
      user_initiated_(user_initiated), navigation_(navigation)
{
}

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri)
{
    return put_string(uri, uri_);
}

HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* value)
{
    return put_value(value, user_initiated_ ? TRUE : FALSE);
}

HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* value)
{
    // A fixed answer: the class holds no redirect state, so a handler that branches on redirects
    // takes its ordinary path.
    return put_value(value, FALSE);
}

HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel)
{
    return put_value(cancel, cancel_ ? TRUE : FALSE);
}

HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel)
{
    // Any non-zero BOOL counts as true, so put_Cancel(2) reads back as TRUE (1). The last call
    // wins: a later put_Cancel(FALSE) undoes an earlier cancel.
    cancel_ = cancel != FALSE;
    return S_OK;
}

HRESULT NavigationStartingArgs::get_NavigationId(UINT64* id)
{
    return put_value(id, navigation_);
}

ContentLoadingArgs::ContentLoadingArgs(UINT64 navigation)
    : ComObject("ContentLoadingEventArgs", {IID_ICoreWebView2ContentLoadingEventArgs}), navigation_(navigation)
{
}

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* value)
{
    // Fixed as well: success or failure is carried by NavigationCompletedArgs, not here.
    return put_value(value, FALSE);
}

HRESULT ContentLoadingArgs::get_NavigationId(UINT64* id)
{
    return put_value(id, navigation_);
}

NavigationCompletedArgs::NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation)
    : ComObject("NavigationCompletedEventArgs", {IID_ICoreWebView2NavigationCompletedEventArgs}), success_(success),
      status_(status), navigation_(navigation)
{
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* value)
{
    return put_value(value, success_ ? TRUE : FALSE);
}

HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status)
{
    // Returned as constructed and not checked against success_, so whoever builds the arguments
    // must keep the two consistent.
    return put_value(status, status_);
}

HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* id)
{
    return put_value(id, navigation_);
}

NewWindowArgs::NewWindowArgs(std::string uri, bool user_initiated)
    : ComObject("NewWindowRequestedEventArgs", {IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)),
      user_initiated_(user_initiated)
{
}

HRESULT NewWindowArgs::get_Uri(LPWSTR* uri)
{
    return put_string(uri, uri_);
}

HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* view)
{
    // Records only whether a view was given. The pointer is not stored and no reference is taken,
    // and passing null later clears the flag again.
    new_window_ = view != nullptr;
    return S_OK;
}

HRESULT NewWindowArgs::get_NewWindow(ICoreWebView2** view)
{
    // Null even after put_NewWindow, since the view itself is not kept.
    return put_value(view, nullptr);
}

HRESULT NewWindowArgs::put_Handled(BOOL handled)
{
    handled_ = handled != FALSE;
    return S_OK;
}

HRESULT NewWindowArgs::get_Handled(BOOL* handled)
{
    return put_value(handled, handled_ ? TRUE : FALSE);
}

HRESULT NewWindowArgs::get_IsUserInitiated(BOOL* value)
{
    return put_value(value, user_initiated_ ? TRUE : FALSE);
}

// With put_Handled(TRUE) alone, popup_opened is false and so is new_window; with neither setter
// called, popup_opened is the only true entry.
Json NewWindowArgs::outcome() const
{
    // Neither handled nor given a view of the host's: the runtime opens a browser window itself.
    return Json{{"handled", handled_}, {"new_window", new_window_}, {"popup_opened", !handled_ && !new_window_}};
}

DownloadOperation::DownloadOperation(std::string uri)
    : ComObject("DownloadOperation", {IID_ICoreWebView2DownloadOperation}), uri_(std::move(uri))
{
}

HRESULT DownloadOperation::get_Uri(LPWSTR* uri)
{
    return put_string(uri, uri_);
}

// The new operation starts with a count of 1, which Com adopts without an AddRef, so destroying
// these arguments gives up exactly that reference.
DownloadStartingArgs::DownloadStartingArgs(std::string uri)
    : ComObject("DownloadStartingEventArgs", {IID_ICoreWebView2DownloadStartingEventArgs}),
      operation_(new DownloadOperation(std::move(uri)))
{
}

HRESULT DownloadStartingArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** operation)
{
    // detach_to_caller adds a reference while operation_ keeps its own. The caller must Release
    // what it gets, and may hold the operation longer than these arguments live.
    return put_value(operation, operation_.detach_to_caller());
}

HRESULT DownloadStartingArgs::get_Cancel(BOOL* cancel)
{
    return put_value(cancel, cancel_ ? TRUE : FALSE);
}

HRESULT DownloadStartingArgs::put_Cancel(BOOL cancel)
{
    cancel_ = cancel != FALSE;
    return S_OK;
}

HRESULT DownloadStartingArgs::get_Handled(BOOL* handled)
{
    return put_value(handled, handled_ ? TRUE : FALSE);
}

HRESULT DownloadStartingArgs::put_Handled(BOOL handled)
{
    handled_ = handled != FALSE;
    return S_OK;
}

Json DownloadStartingArgs::outcome() const
{
    // Only cancelling stops the download: put_Handled(TRUE) without put_Cancel(TRUE) still gives
    // downloaded true.
    return Json{{"cancel", cancel_}, {"handled", handled_}, {"downloaded", !cancel_}};
}

ProcessFailedArgs::ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
    : ComObject("ProcessFailedEventArgs", {IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind)
{
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind)
{
    return put_value(kind, kind_);
}

AcceleratorKeyArgs::AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key)
    : ComObject("AcceleratorKeyPressedEventArgs", {IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), kind_(kind),
      key_(key)
{
}

HRESULT AcceleratorKeyArgs::get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind)
{
    return put_value(kind, kind_);
}

HRESULT AcceleratorKeyArgs::get_VirtualKey(UINT* key)
{
    return put_value(key, key_);
}

HRESULT AcceleratorKeyArgs::get_KeyEventLParam(INT* lparam)
{
    // Repeat count 1, the key's scan code, and for key-ups the previous-state and transition bits.
    const bool up = kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind_ == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    // The scan code depends on the keyboard layout, and is 0 for a key that has no translation.
    const UINT scan = MapVirtualKeyW(key_, MAPVK_VK_TO_VSC);
    // For a scan code of 0x1E, a key-down gives 0x001E0001 and a key-up 0xC01E0001. The key-up
    // value is negative as an INT, because bit 31 is set.
    return put_value(lparam, static_cast<INT>(1u | (scan << 16) | (up ? 0xC0000000u : 0u)));
}

HRESULT AcceleratorKeyArgs::get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status)
{
    const bool up = kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind_ == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    // The members in order are repeat count, scan code, extended key, menu key down, was key down
    // and key released. The last two mirror bits 30 and 31 of get_KeyEventLParam, so change both
    // methods together.
    return put_value(status, COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, MapVirtualKeyW(key_, MAPVK_VK_TO_VSC), FALSE,
                                                              FALSE, up ? TRUE : FALSE, up ? TRUE : FALSE});
}

HRESULT AcceleratorKeyArgs::get_Handled(BOOL* handled)
{
    return put_value(handled, handled_ ? TRUE : FALSE);
}

HRESULT AcceleratorKeyArgs::put_Handled(BOOL handled)
{
    handled_ = handled != FALSE;
    return S_OK;
}

BrowserExitedArgs::BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind)
    : ComObject("BrowserProcessExitedEventArgs", {IID_ICoreWebView2BrowserProcessExitedEventArgs}), kind_(kind)
{
}

HRESULT BrowserExitedArgs::get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind)
{
    return put_value(kind, kind_);
}

HRESULT BrowserExitedArgs::get_BrowserProcessId(UINT32* id)
{
    return put_value(id, UINT32{4242});  // any number: no process of that id is looked at
}

PermissionArgs::PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated)
    : ComObject("PermissionRequestedEventArgs", {IID_ICoreWebView2PermissionRequestedEventArgs}), uri_(std::move(uri)),
      kind_(kind), user_initiated_(user_initiated)
{
}

HRESULT PermissionArgs::get_Uri(LPWSTR* uri)
{
    return put_string(uri, uri_);
}

HRESULT PermissionArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind)
{
    return put_value(kind, kind_);
}

HRESULT PermissionArgs::get_IsUserInitiated(BOOL* value)
{
    return put_value(value, user_initiated_ ? TRUE : FALSE);
}

HRESULT PermissionArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* state)
{
    return put_value(state, state_);
}

HRESULT PermissionArgs::put_State(COREWEBVIEW2_PERMISSION_STATE state)
{
    // Stored without a range check; outcome() copes with a value outside the enum.
    state_ = state;
    return S_OK;
}

Json PermissionArgs::outcome() const
{
    // Indexed by the enum's values, default 0, allow 1 and deny 2, so the names must stay in that
    // order.
    static const char* const kStates[] = {"default", "allow", "deny"};
    const auto index = static_cast<std::size_t>(state_);
    // The bound keeps an unknown state from reading past the table: 1 gives "allow", 5 gives
    // "invalid".
    return Json{{"state", index < 3 ? kStates[index] : "invalid"}};
}

}  // namespace standin
