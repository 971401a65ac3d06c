// SPDX-License-Identifier: MIT
// The shell's WebView2 calls. COM callbacks are our own small objects (Callback below); an
// exception never leaves their Invoke. Every call runs on the UI thread, whose message loop
// delivers WebView2's callbacks.

#include "webview/webview2_view.hpp"

#include <objbase.h>
#include <shlobj.h>

#include <WebView2.h>

#include <atomic>
#include <utility>

#include "util/guard.hpp"
#include "util/log.hpp"
#include "util/win_text.hpp"
#include "webview/win_window.hpp"

namespace varnel::win {

namespace {

// Interface ids, from the SDK's header (mingw-w64 has no __uuidof for MIDL interfaces).
constexpr unsigned hex_digit(char c)
{
    // Whatever is not 0-9 or a-f falls to the last branch, so the input must be a hex digit: 'b'
    // gives 98 - 97 + 10 = 11, and 'B' gives 66 - 65 + 10 = 11.
    return c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                  : static_cast<unsigned>(c - 'A' + 10);
}

// Works from left to right: "c979" goes through 12, 201 and 3223 to 51577. More than 16 digits
// would push the leading ones out of the 64-bit value.
constexpr unsigned long long hex_value(const char* text, int digits)
{
    unsigned long long value = 0;
    for (int i = 0; i < digits; ++i) {
        value = value * 16 + hex_digit(text[i]);
    }
    return value;
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
constexpr GUID guid(const char (&text)[37])
{
    // The dashes stand at 8, 13, 18 and 23, hence the offsets 9, 14, 19 and 24. The first three
    // fields are numbers, while Data4 takes its bytes in text order: "92eb-47ee3fa96eab" starts it
    // with 0x92, 0xeb, 0x47.
    GUID id{};
    id.Data1 = static_cast<unsigned long>(hex_value(text, 8));
    id.Data2 = static_cast<unsigned short>(hex_value(text + 9, 4));
    id.Data3 = static_cast<unsigned short>(hex_value(text + 14, 4));
    id.Data4[0] = static_cast<unsigned char>(hex_value(text + 19, 2));
    id.Data4[1] = static_cast<unsigned char>(hex_value(text + 21, 2));
    // Two characters make a byte: i = 0 reads at 24 into Data4[2], and i = 5 reads at 34 into
    // Data4[7], the last pair of the text.
    for (int i = 0; i < 6; ++i) {
        id.Data4[2 + i] = static_cast<unsigned char>(hex_value(text + 24 + 2 * i, 2));
    }
    return id;
}

// Com::query and Callback::QueryInterface look ids up here. An interface used with either needs
// its own specialization below; forgetting it is not a compile error, because this primary
// template matches too.
template <class Interface>
constexpr GUID kIid{};
template <>
constexpr GUID kIid<ICoreWebView2Controller2> = guid("c979903e-d4ca-4228-92eb-47ee3fa96eab");
template <>
constexpr GUID kIid<ICoreWebView2_4> = guid("20d02d59-6df2-42dc-bd06-f98a694b1302");
template <>
constexpr GUID kIid<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> =
    guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
template <>
constexpr GUID kIid<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> =
    guid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
template <>
constexpr GUID kIid<ICoreWebView2WebMessageReceivedEventHandler> = guid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
template <>
constexpr GUID kIid<ICoreWebView2ContentLoadingEventHandler> = guid("364471e7-f2be-4910-bdba-d72077d51c4b");
template <>
constexpr GUID kIid<ICoreWebView2NewWindowRequestedEventHandler> = guid("d4c185fe-c81c-4989-97af-2d3fa7ab5651");
template <>
constexpr GUID kIid<ICoreWebView2DownloadStartingEventHandler> = guid("efedc989-c396-41ca-83f7-07f845a55724");
template <>
constexpr GUID kIid<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> =
    guid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
template <>
constexpr GUID kIid<ICoreWebView2Settings3> = guid("fdb5ab74-af33-4854-84f0-0a631deb5eba");
template <>
constexpr GUID kIid<ICoreWebView2PermissionRequestedEventHandler> = guid("15e1c6a3-c72a-4df3-91d7-d097fbec6bfd");
template <>
constexpr GUID kIid<ICoreWebView2ProcessFailedEventHandler> = guid("79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
template <>
constexpr GUID kIid<ICoreWebView2AcceleratorKeyPressedEventHandler> = guid("b29c7e28-fa79-41a8-8e44-65811c76dcb2");
template <>
constexpr GUID kIid<ICoreWebView2Environment5> = guid("319e423d-e0d7-4b8d-9254-ae9475de9b17");
template <>
constexpr GUID kIid<ICoreWebView2BrowserProcessExitedEventHandler> = guid("fa504257-a216-4911-a860-fe8825712861");

// An owned COM pointer.
template <class T>
class Com {
public:
    Com() = default;
    // Takes over a reference the caller already owns, without AddRef. A pointer that is only lent,
    // such as a callback argument, must go through retain instead.
    explicit Com(T* adopted) : p_(adopted) {}
    Com(const Com& other) : p_(other.p_)
    {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    // The parameter is a copy that already holds its own reference; after the swap its destructor
    // releases the old pointer. This order also makes self-assignment harmless.
    Com& operator=(Com other)
    {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Com()
    {
        if (p_ != nullptr) {
            p_->Release();
        }
    }
    // For pointers lent for the length of a call: adds the reference that the destructor later
    // gives back.
    static Com retain(T* p)
    {
        if (p != nullptr) {
            p->AddRef();
        }
        return Com(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // For out parameters. The held reference is released first, because the callee overwrites the
    // pointer without looking at it and the old object would leak.
    T** put()
    {
        *this = Com();
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }
    // An interface that the installed runtime lacks gives an empty Com, which is how the callers
    // tell older runtimes apart. QueryInterface adds the reference itself, so the result is not
    // retained again.
    template <class U>
    Com<U> query() const
    {
        Com<U> out;
        if (p_ != nullptr) {
            p_->QueryInterface(kIid<U>, reinterpret_cast<void**>(out.put()));
        }
        return out;
    }

private:
    T* p_ = nullptr;
};

// A string WebView2 allocated, freed with CoTaskMemFree.
std::string take_string(LPWSTR text)
{
    // A pointer still null after a getter becomes an empty string, so callers that start from null
    // can do without checking the getter's result.
    if (text == nullptr) {
        return {};
    }
    std::string out = to_utf8(text);
    CoTaskMemFree(text);
    return out;
}

// A COM callback object around a function; exceptions stop in Invoke. COM interfaces have no
// virtual destructor by design: the object deletes itself, as its own final type, in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, class... Args>
class Callback final : public Interface {
public:
    explicit Callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is copied out first, because refs_ no longer exists after the delete.
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Answers to IUnknown and to the one handler interface it implements. The pointer handed
        // out counts as a new reference, which the receiver has to release.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIid<Interface>)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override
    {
        return guarded("webview2 callback", S_OK, [&] { return fn_(args...); });
    }

private:
    std::function<HRESULT(Args...)> fn_;
    // Starts at 1 for the reference that callback() puts into its Com. WebView2 adds its own when
    // it takes a handler, so the local Com may go out of scope after registration.
    std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

// Args must match the parameters of the interface's Invoke exactly, otherwise the override in
// Callback does not compile.
template <class Interface, class... Args>
Com<Interface> callback(std::function<HRESULT(Args...)> fn)
{
    return Com<Interface>(new Callback<Interface, Args...>(std::move(fn)));
}

// Keeps the runtime's environment alive and passes on the end of its browser processes. env5_
// stays set after construction only if the exit handler was registered, so the destructor can go
// by it.
class Environment final : public WebView2Environment {
public:
    Environment(Com<ICoreWebView2Environment> env, std::function<void()> browser_exited) : env_(std::move(env))
    {
        env5_ = env_.query<ICoreWebView2Environment5>();
        // The environment still works without this interface, but browser_exited is then never
        // called. Whoever waits for it needs a time limit of its own, as ViewRecovery has in
        // kExitFallback.
        if (!env5_) {
            log_error("webview2: this runtime does not say when its browser process has ended; update the WebView2 "
                      "Runtime");
            return;
        }
        auto handler = callback<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                                ICoreWebView2BrowserProcessExitedEventArgs*>(
            std::function<HRESULT(ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*)>(
                [on = std::move(browser_exited)](ICoreWebView2Environment*,
                                                 ICoreWebView2BrowserProcessExitedEventArgs*) -> HRESULT {
                    if (on) {
                        on();
                    }
                    return S_OK;
                }));
        if (const HRESULT hr = env5_->add_BrowserProcessExited(handler.get(), &exited_token_); FAILED(hr)) {
            log_error("webview2: cannot listen to BrowserProcessExited (" + error_text(static_cast<unsigned long>(hr)) +
                      ")");
            // No handler was added, so there is no token for the destructor to remove.
            env5_ = {};
        }
    }
    // From here on the exit of this environment's browser goes unreported. An owner that needs the
    // report must keep the object until it has come.
    ~Environment() override
    {
        if (env5_) {
            env5_->remove_BrowserProcessExited(exited_token_);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ICoreWebView2Environment* get() const { return env_.get(); }

private:
    Com<ICoreWebView2Environment> env_;
    Com<ICoreWebView2Environment5> env5_;
    EventRegistrationToken exited_token_{};
};

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::string hresult_text(HRESULT hr)
{
    return error_text(static_cast<unsigned long>(hr));
}

// Besides the GPU and utility kinds, the default also takes the runtime's unknown kind and kinds
// added by later runtimes. ViewRecovery only logs these, so an unfamiliar kind causes no reload.
ProcessFailure process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        return ProcessFailure::browser_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        return ProcessFailure::renderer_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        return ProcessFailure::renderer_unresponsive;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
        return ProcessFailure::frame_renderer_exited;
    default:
        return ProcessFailure::helper_exited;
    }
}

Error failure(const std::string& what, HRESULT hr)
{
    return make_error("webview2: " + what + " (" + hresult_text(hr) + ")");
}

}  // namespace

// On success the environment arrives later, through the message loop. A missing export or a call
// refused outright is reported before create returns, so the caller must be ready for done to run
// while it is still inside this call.
void WebView2Environment::create(const WebView2Loader& loader, const std::wstring& user_data_folder,
                                 std::function<void()> browser_exited,
                                 std::function<void(Result<std::shared_ptr<WebView2Environment>>)> done)
{
    const auto create_fn =
        reinterpret_cast<CreateEnvironmentFn>(loader.entry("CreateCoreWebView2EnvironmentWithOptions"));
    if (create_fn == nullptr) {
        done(make_error("WebView2Loader.dll cannot create a WebView2 environment"));
        return;
    }
    // Both the completion handler and the refused call at the end need done, so it moves into
    // storage they share.
    auto shared_done = std::make_shared<decltype(done)>(std::move(done));
    auto handler = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                            ICoreWebView2Environment*>(
        std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>(
            [shared_done, browser_exited](HRESULT result, ICoreWebView2Environment* env) -> HRESULT {
                // A success code without an environment is also a failure; it is reported as
                // E_FAIL so that the message does not show a success code.
                if (FAILED(result) || env == nullptr) {
                    (*shared_done)(make_error("the Microsoft Edge WebView2 Runtime cannot start (" +
                                              hresult_text(FAILED(result) ? result : E_FAIL) + ")"));
                } else {
                    (*shared_done)(std::shared_ptr<WebView2Environment>(
                        std::make_shared<Environment>(Com<ICoreWebView2Environment>::retain(env), browser_exited)));
                }
                return S_OK;
            }));
    // The null folder selects the installed runtime and the null options its defaults. WebView2
    // holds its own reference to the handler, which therefore outlives this function.
    const HRESULT hr = create_fn(nullptr, user_data_folder.c_str(), nullptr, handler.get());
    if (FAILED(hr)) {
        (*shared_done)(make_error("the Microsoft Edge WebView2 Runtime cannot start (" + hresult_text(hr) + ")"));
    }
}

// Shared so that callbacks can hold it weakly: one that completes after the view is destroyed
// finds lock() empty and stops. controller and webview are both null before attach has completed
// and again after tear_down, which is what the public methods test before they use either.
struct WebView2View::Impl : std::enable_shared_from_this<WebView2View::Impl> {
    // Converted once in the constructor and registered again with each new webview.
    std::wstring script;
    bool transparent = false;
    ViewEvents events;
    std::uint64_t attachment = 0;  // which attach() a controller's arrival belongs to
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> webview;
    // Each add_ call fills its own token, and tear_down hands it to the matching remove_ call.
    // Registering two events with one token would lose the first.
    EventRegistrationToken message_token{};
    EventRegistrationToken loading_token{};
    EventRegistrationToken new_window_token{};
    EventRegistrationToken download_token{};
    EventRegistrationToken failed_token{};
    EventRegistrationToken permission_token{};
    EventRegistrationToken key_token{};
    // bounds and visible take what resize and set_visible ask for while the controller is still
    // being made; set_up then applies them.
    RECT bounds{};
    bool visible = false;

    // Settings, events and the bridge script; `done` runs once the first page is on its way.
    // An error returned here means `done` never runs.
    Result<void> set_up(std::uint64_t attached, const std::string& url, std::function<void(Result<void>)> done);
    void tear_down();
};

// Only stores its arguments; no controller exists until attach.
WebView2View::WebView2View(std::string script, bool transparent, ViewEvents events)
    : impl_(std::make_shared<Impl>())
{
    impl_->script = to_wide(script);
    impl_->transparent = transparent;
    impl_->events = std::move(events);
}

// Closes a controller that is already there. One still being made finds the weak pointer expired
// when it arrives and is closed then.
WebView2View::~WebView2View()
{
    detach();
}

// Drops the earlier controller, if there is one, and asks for a new one in parent. done gets an
// error, possibly before attach returns, or success once navigation has been accepted. If the view
// is detached or attached again while the controller or the script is pending, done is not called
// for the abandoned attempt, so nothing may depend on hearing from it.
void WebView2View::attach(WebView2Environment& environment, HWND parent, const std::string& url,
                          std::function<void(Result<void>)> done)
{
    detach();
    // detach has raised the number too, so a new view goes 0, 1, 2 and this attempt is 2. The next
    // detach makes it 3, and callbacks that captured 2 then know they are stale.
    const std::uint64_t attachment = ++impl_->attachment;
    const std::weak_ptr<Impl> weak = impl_;
    GetClientRect(parent, &impl_->bounds);
    // Windows counts a minimized window as visible, hence the separate IsIconic test.
    impl_->visible = IsWindowVisible(parent) != FALSE && IsIconic(parent) == FALSE;
    auto handler = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                            ICoreWebView2Controller*>(std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>(
        [weak, attachment, url, done](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
            const auto impl = weak.lock();
            // The lifetime test alone is not enough: the Impl may still be alive and already serve
            // a later attach.
            if (!impl || impl->attachment != attachment) {
                if (controller != nullptr) {
                    controller->Close();  // the view was let go, or attached again, meanwhile
                }
                return S_OK;
            }
            if (FAILED(result) || controller == nullptr) {
                done(make_error("cannot create a WebView2 view (" + hresult_text(FAILED(result) ? result : E_FAIL) + ")"));
                return S_OK;
            }
            // The argument is only lent to the callback, so a reference of our own has to be
            // added.
            impl->controller = Com<ICoreWebView2Controller>::retain(controller);
            if (auto set_up = impl->set_up(attachment, url, done); !set_up) {
                // set_up can fail with some of the events already registered. Clearing up before
                // done runs means that the caller finds an empty view and may attach again from
                // there.
                impl->tear_down();
                done(make_error(set_up.error()));
            }
            return S_OK;
        }));
    // The cast is unchecked and relies on the object coming from WebView2Environment::create,
    // which makes an Environment. Another class derived from WebView2Environment must not be
    // passed in.
    auto* env = static_cast<Environment&>(environment).get();
    const HRESULT hr = env->CreateCoreWebView2Controller(parent, handler.get());
    if (FAILED(hr)) {
        done(make_error("cannot create a WebView2 view (" + hresult_text(hr) + ")"));
    }
}

// The order matters: settings and event handlers first, then size and visibility, then the script,
// whose completion starts the navigation. Settings apply from the next navigation, and a handler
// added after it could miss the first document's events.
Result<void> WebView2View::Impl::set_up(std::uint64_t attached, const std::string& url,
                                        std::function<void(Result<void>)> done)
{
    if (const HRESULT hr = controller->get_CoreWebView2(webview.put()); FAILED(hr) || !webview) {
        return failure("cannot reach the view", FAILED(hr) ? hr : E_FAIL);
    }
    Com<ICoreWebView2Settings> settings;
    if (const HRESULT hr = webview->get_Settings(settings.put()); FAILED(hr) || !settings) {
        return failure("cannot reach the view's settings", FAILED(hr) ? hr : E_FAIL);
    }
    // The shell is an app, not a browser: no developer tools, no browser context menu, no
    // browser keys (F5, Ctrl+P, Ctrl+F, ...), no status bar with link addresses.
    const std::pair<const char*, HRESULT> applied[] = {
        {"web messages", settings->put_IsWebMessageEnabled(TRUE)},
        {"host objects", settings->put_AreHostObjectsAllowed(FALSE)},
        {"developer tools", settings->put_AreDevToolsEnabled(FALSE)},
        {"context menus", settings->put_AreDefaultContextMenusEnabled(FALSE)},
        {"status bar", settings->put_IsStatusBarEnabled(FALSE)},
        {"zoom keys", settings->put_IsZoomControlEnabled(FALSE)},
    };
    // The calls themselves ran while the array was filled; this loop only looks at their results.
    // The first failure gives up the whole view, so a page is not shown with part of these
    // settings missing.
    for (const auto& [what, hr] : applied) {
        if (FAILED(hr)) {
            return failure(std::string("cannot set ") + what, hr);
        }
    }
    // A runtime too old for this interface still gets a view, with a line in the log. A runtime
    // that has the interface but refuses the setting fails set_up.
    if (auto settings3 = settings.query<ICoreWebView2Settings3>()) {
        if (const HRESULT hr = settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE); FAILED(hr)) {
            return failure("cannot turn the browser keys off", hr);
        }
    } else {
        log_error("webview2: this runtime cannot turn the browser keys off; update the WebView2 Runtime");
    }
    // Only the look depends on this, so a runtime without the interface keeps its default
    // background and the result of the call is not checked.
    if (auto controller2 = controller.query<ICoreWebView2Controller2>()) {
        // Alpha 0: where the page draws nothing, the (transparent) window shows through. An opaque
        // view shows the front-end's background, not white, until its page paints.
        const COREWEBVIEW2_COLOR background =
            transparent ? COREWEBVIEW2_COLOR{0, 0, 0, 0}
                        : COREWEBVIEW2_COLOR{255, kFrontEndBackground.red, kFrontEndBackground.green,
                                             kFrontEndBackground.blue};
        controller2->put_DefaultBackgroundColor(background);
    }
    // The handlers below capture copies of the event functions rather than the Impl. An Impl
    // captured by shared_ptr would own the webview that owns the handler, and neither would ever
    // be freed.
    auto message = callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                            ICoreWebView2WebMessageReceivedEventArgs*>(
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*)>(
            [on = events.message](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                if (!on || args == nullptr) {
                    return S_OK;
                }
                LPWSTR source = nullptr;
                // The address of the document that sent the message, which need not be the one
                // document_url returns by the time the message is handled.
                args->get_Source(&source);
                const std::string source_text = take_string(source);
                LPWSTR text = nullptr;
                // This call fails when the page posted something other than a string, such as an
                // object. The receiver is still told, with a null text. message_text lives only
                // until the receiver returns, so the receiver must copy what it wants to keep.
                if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text != nullptr) {
                    const std::string message_text = take_string(text);
                    on(MessageSender::top_level, source_text, &message_text);
                } else {
                    on(MessageSender::top_level, source_text, nullptr);
                }
                return S_OK;
            }));
    if (const HRESULT hr = webview->add_WebMessageReceived(message.get(), &message_token); FAILED(hr)) {
        return failure("cannot listen to WebMessageReceived", hr);
    }

    // Raised for a new document before its content and before the bridge script runs, but not for
    // moves within the same document, such as a changed fragment. The receiver can therefore reset
    // per-document state before the new page's first message.
    auto loading = callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*)>(
            [on = events.new_document](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                if (on) {
                    on();
                }
                return S_OK;
            }));
    if (const HRESULT hr = webview->add_ContentLoading(loading.get(), &loading_token); FAILED(hr)) {
        return failure("cannot listen to ContentLoading", hr);
    }

    auto new_window = callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2NewWindowRequestedEventArgs*>(
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*)>(
            [on = events.new_window](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                if (args == nullptr) {
                    return S_OK;
                }
                // Handled without a new view: no window opens.
                args->put_Handled(TRUE);
                // The request has already been answered; the address is read only for the
                // receiver. If it cannot be read, the receiver gets an empty string.
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                const std::string address = take_string(uri);
                if (on) {
                    on(address);
                }
                return S_OK;
            }));
    if (const HRESULT hr = webview->add_NewWindowRequested(new_window.get(), &new_window_token); FAILED(hr)) {
        return failure("cannot listen to NewWindowRequested", hr);
    }

    // The download event came with this later interface, so tear_down makes the same query before
    // it removes the handler.
    if (auto webview4 = webview.query<ICoreWebView2_4>()) {
        auto download = callback<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2DownloadStartingEventArgs*>(
            std::function<HRESULT(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*)>(
                [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                    if (args == nullptr) {
                        return S_OK;
                    }
                    // Cancel stops the transfer, and Handled keeps the browser's own download
                    // dialog from showing; neither does the other's job.
                    args->put_Cancel(TRUE);
                    args->put_Handled(TRUE);
                    // Needed only for the address in the log. If it cannot be had, the line is
                    // logged with an empty address and the download stays cancelled.
                    Com<ICoreWebView2DownloadOperation> operation;
                    std::string address;
                    if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation) {
                        LPWSTR uri = nullptr;
                        operation->get_Uri(&uri);
                        address = take_string(uri);
                    }
                    log_page_line("download refused", address);
                    return S_OK;
                }));
        if (const HRESULT hr = webview4->add_DownloadStarting(download.get(), &download_token); FAILED(hr)) {
            return failure("cannot listen to DownloadStarting", hr);
        }
    } else {
        log_error("webview2: this runtime cannot refuse downloads; update the WebView2 Runtime");
    }

    // Camera, microphone, location, notifications, clipboard reads...: the pages need none.
    auto permission = callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2PermissionRequestedEventArgs*>(
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*)>(
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                // Setting a state answers the request at once. With the state left at its default,
                // the browser would ask the user.
                if (args != nullptr) {
                    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                }
                return S_OK;
            }));
    if (const HRESULT hr = webview->add_PermissionRequested(permission.get(), &permission_token); FAILED(hr)) {
        return failure("cannot listen to PermissionRequested", hr);
    }

    auto failed = callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*)>(
            [on = events.process_failed](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                // The starting value stands if args is null or the kind cannot be read, so the
                // failure is still reported; process_failure turns it into helper_exited.
                COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
                if (args != nullptr) {
                    args->get_ProcessFailedKind(&kind);
                }
                // This runs inside WebView2's event, so the receiver should put off closing or
                // reloading views until later, as ViewRecovery does by posting its run.
                if (on) {
                    on(process_failure(kind));
                }
                return S_OK;
            }));
    if (const HRESULT hr = webview->add_ProcessFailed(failed.get(), &failed_token); FAILED(hr)) {
        return failure("cannot listen to ProcessFailed", hr);
    }

    // Keys typed in the page go to the browser's window, in another process: the window's own
    // message loop never sees them. The runtime offers the accelerator-like ones here first.
    auto key_pressed = callback<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                        ICoreWebView2AcceleratorKeyPressedEventArgs*>(
        std::function<HRESULT(ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*)>(
            [on = events.key_down](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
                COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
                UINT key = 0;
                INT flags = 0;
                // A key whose details cannot all be read is left to the browser instead of being
                // passed on with made-up values.
                if (!on || args == nullptr || FAILED(args->get_KeyEventKind(&kind)) ||
                    FAILED(args->get_VirtualKey(&key)) || FAILED(args->get_KeyEventLParam(&flags))) {
                    return S_OK;
                }
                // Only presses are passed on; a release would otherwise set off the same shortcut
                // a second time.
                if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
                    return S_OK;
                }
                // Turned back into the window message the key would have caused, with flags as its
                // lParam. A press with Alt held is a system key: Alt+F4 arrives as WM_SYSKEYDOWN
                // with VK_F4.
                const UINT down = kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN ? WM_SYSKEYDOWN : WM_KEYDOWN;
                // True means that the receiver used the key, and Handled then keeps the browser
                // from acting on it as well. Other keys go on to the browser as usual.
                if (on(down, key, flags)) {
                    args->put_Handled(TRUE);
                }
                return S_OK;
            }));
    if (const HRESULT hr = controller->add_AcceleratorKeyPressed(key_pressed.get(), &key_token); FAILED(hr)) {
        return failure("cannot listen to AcceleratorKeyPressed", hr);
    }

    // These are the stored values and not a fresh look at the parent, so a resize or set_visible
    // made since attach counts.
    controller->put_Bounds(bounds);
    controller->put_IsVisible(visible ? TRUE : FALSE);

    // The relay and page API, in every document before its own scripts; they act only on the
    // front-end's top-level document. Adding it completes later: navigating before that could
    // load the first page without it.
    const std::weak_ptr<Impl> weak = weak_from_this();
    auto added = callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
        std::function<HRESULT(HRESULT, LPCWSTR)>([weak, attached, url, done](HRESULT result, LPCWSTR) -> HRESULT {
            const auto impl = weak.lock();
            // The same test as in attach, needed again because the view can be detached or
            // attached anew between the request for the script and its completion. Without it, an
            // old attempt could navigate the new webview to its own url.
            if (!impl || impl->attachment != attached || !impl->webview) {
                return S_OK;  // let go meanwhile
            }
            if (FAILED(result)) {
                // set_up has long returned success when this runs, so attach no longer cleans up
                // or reports. The callback has to do both itself, in the same order.
                impl->tear_down();
                done(failure("cannot add the bridge script", result));
                return S_OK;
            }
            const std::wstring wide_url = to_wide(url);
            if (const HRESULT hr = impl->webview->Navigate(wide_url.c_str()); FAILED(hr)) {
                impl->tear_down();
                done(failure("cannot load " + url, hr));
                return S_OK;
            }
            // Success means that the navigation was accepted, not that the page has loaded; a load
            // that fails later is not reported through done.
            done({});
            return S_OK;
        }));
    // The registration belongs to this webview and ends with it, so each attach has to add the
    // script again.
    if (const HRESULT hr = webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get()); FAILED(hr)) {
        return failure("cannot add the bridge script", hr);
    }
    return {};
}

// Also called on an empty or half set up Impl; each part is skipped when its pointer is null. The
// webview's handlers have to come off before Close, because its methods fail afterwards, and with
// them gone closing raises no events into the owner.
void WebView2View::Impl::tear_down()
{
    if (webview) {
        webview->remove_WebMessageReceived(message_token);
        webview->remove_ContentLoading(loading_token);
        webview->remove_NewWindowRequested(new_window_token);
        if (auto webview4 = webview.query<ICoreWebView2_4>()) {
            webview4->remove_DownloadStarting(download_token);
        }
        webview->remove_ProcessFailed(failed_token);
        webview->remove_PermissionRequested(permission_token);
    }
    webview = {};
    if (controller) {
        controller->remove_AcceleratorKeyPressed(key_token);
        // Ends the view now. Releasing our reference alone would leave its end to whoever else
        // still holds one.
        controller->Close();
    }
    controller = {};
}

// Raising the number makes callbacks still under way stale. That covers a controller that has not
// arrived yet, which tear_down cannot reach. Calling this twice, or before attach, does no harm.
void WebView2View::detach()
{
    ++impl_->attachment;
    impl_->tear_down();
}

// client is in the parent's client coordinates. It is stored first, so a size that comes while the
// controller is being made is not lost: set_up applies it.
void WebView2View::resize(const RECT& client)
{
    impl_->bounds = client;
    if (impl_->controller) {
        impl_->controller->put_Bounds(client);
    }
}

// Stored like the size for a controller still on its way. attach reads the state from the parent
// again, so a value set while detached does not outlast the next attach.
void WebView2View::set_visible(bool visible)
{
    impl_->visible = visible;
    if (impl_->controller) {
        impl_->controller->put_IsVisible(visible ? TRUE : FALSE);
    }
}

// The parent gets the move messages from Windows and the runtime has to be told, or some of its
// dialogs and its accessibility data go by the old position. Nothing is stored, because a
// controller made later starts from the current place.
void WebView2View::parent_moved()
{
    if (impl_->controller) {
        impl_->controller->NotifyParentWindowPositionChanged();
    }
}

// Moves the keyboard focus into the page. Unlike size and visibility, a request made before the
// controller arrives is dropped and not made up for later.
void WebView2View::focus()
{
    if (impl_->controller) {
        impl_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

// Keeps the webview with its handlers and script, where attach would make a new one. Call it after
// attach has reported success: before that, the page could load without the bridge script, and
// attach's own navigation would replace it. A refused address is only logged, as there is no done
// to tell.
void WebView2View::navigate(const std::string& url)
{
    if (impl_->webview) {
        const std::wstring wide = to_wide(url);
        if (const HRESULT hr = impl_->webview->Navigate(wide.c_str()); FAILED(hr)) {
            log_error(failure("cannot load " + url, hr).message);
        }
    }
}

// Asks the webview for the current top-level address instead of remembering the last one navigated
// to, so redirects and the page's own moves show up. Empty means either no webview or a failed
// call.
std::string WebView2View::document_url()
{
    if (!impl_->webview) {
        return {};
    }
    LPWSTR source = nullptr;
    if (FAILED(impl_->webview->get_Source(&source))) {
        return {};
    }
    return take_string(source);
}

// json must be valid JSON text; the page receives the parsed value, so {"a":1} arrives as an
// object whose a is 1. Nothing is queued: a message posted while there is no webview is dropped.
void WebView2View::post_json(const std::string& json)
{
    if (impl_->webview) {
        const std::wstring wide = to_wide(json);
        impl_->webview->PostWebMessageAsJson(wide.c_str());
    }
}

// KF_FLAG_CREATE has Windows create the local application data folder if it is missing. The two
// folders below it are only named here.
Result<std::wstring> webview2_user_data_folder()
{
    PWSTR base = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
    // Windows wants this buffer freed whether the call succeeded or not; owning it before the
    // check covers both cases, and CoTaskMemFree accepts null.
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(base, &CoTaskMemFree);
    if (FAILED(hr) || base == nullptr) {
        return make_error("cannot find the local application data folder (" + hresult_text(hr) + ")");
    }
    return std::wstring(base) + L"\\com.varnel.shell\\WebView2";
}

}  // namespace varnel::win
