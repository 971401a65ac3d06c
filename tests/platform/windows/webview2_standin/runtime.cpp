// SPDX-License-Identifier: MIT
#include "runtime.hpp"

#include <exception>
#include <utility>

#include "event_args.hpp"
#include "ui_queue.hpp"

namespace standin {

namespace {

// Plays the WebView2 runtime in-process and sends the test a record of what the shell does to it.
// A call enters through guarded(), changes a Controller, WebView, Settings or Environment and
// reports through the channel. Controller creation, navigations and script additions finish later,
// in callbacks posted to the UiQueue, which check again whether the object is still usable. The
// test's operations go the other way: they raise events into handler lists and report the outcome.
// live_controllers() and environments() are the shared state, and Controller::end() takes a view
// out of service for good.
void report(Json record)
{
    Channel::get().send(record);
}

// The runtime's objects belong to the UI thread.
HRESULT wrong_thread(const char* method)
{
    // S_OK here means only that the caller may go on; guarded() passes any failure straight back
    // to the shell without running the method's body.
    if (UiQueue::get().on_ui_thread()) {
        return S_OK;
    }
    // The record is sent from the offending thread itself, so this is the one report made off the
    // UI thread.
    report(Json{{"event", "wrong_thread"}, {"method", method}});
    return RPC_E_WRONG_THREAD;
}

// Every method the shell calls runs through here: no exception leaves a COM method.
template <class Fn>
HRESULT guarded(const char* method, Fn&& fn) noexcept
{
    // The thread check sits inside the try because building its record can throw as well. Whatever
    // is thrown becomes an "error" record naming the method, and the shell sees E_UNEXPECTED.
    try {
        if (const HRESULT hr = wrong_thread(method); FAILED(hr)) {
            return hr;
        }
        return fn();
    } catch (const std::exception& e) {
        report(Json{{"event", "error"}, {"what", std::string(method) + ": " + e.what()}});
    } catch (...) {
        report(Json{{"event", "error"}, {"what", std::string(method) + ": unknown exception"}});
    }
    return E_UNEXPECTED;
}

// One counter serves every handler list, so a token from one event can never match an entry of
// another. The first token is 1, which leaves a zero-initialised token matching nothing. The plain
// static needs no lock as long as callers stay on the UI thread.
std::int64_t next_token()
{
    static std::int64_t token = 0;
    return ++token;
}

// Document numbers run across all views and start at 1. That keeps 0 free for "no document yet"
// and -1 for "document gone" in WebView::document_.
std::int64_t next_document()
{
    static std::int64_t document = 0;
    return ++document;
}

// Drawn when a navigation begins to run, not when it is requested, so a navigation dropped because
// its view had ended uses up no number.
UINT64 next_navigation()
{
    static UINT64 navigation = 0;
    return ++navigation;
}

// Sends the four edges, not a size: {10, 20, 110, 70} goes out with right 110 and bottom 70, for a
// width of 100 and a height of 50.
Json rect_json(const RECT& r)
{
    return Json{{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}

// JSON has no handle type, so the handle travels as an integer. The pointer must first be
// reinterpreted as an integer of its own width, then widened to 64 bits.
std::int64_t hwnd_number(HWND hwnd)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(hwnd));
}

}  // namespace

// The map owns a reference to each controller, so a view stays alive even if the shell lets go of
// it. Controller::end() removes the entry; loops that may lead to end() must therefore walk a
// copy.
std::map<int, Com<Controller>>& live_controllers()
{
    static std::map<int, Com<Controller>> controllers;
    return controllers;
}

// Dead environments have to stay in here, since exiting() finds a browser that is still shutting
// down by looking through this map.
std::map<int, Com<Environment>>& environments()
{
    static std::map<int, Com<Environment>> made;
    return made;
}

// Returned by reference so that the value can be both set and read through the same call; it
// starts as S_OK, meaning no failure.
HRESULT& next_environment_failure()
{
    static HRESULT failure = S_OK;
    return failure;
}

// ---- event handler lists

template <class Handler>
HRESULT EventHandlers<Handler>::add(Handler* handler, EventRegistrationToken* token)
{
    // Both pointers are checked before a token is drawn. Callers rely on this: after a successful
    // add they read token->value without a check of their own.
    if (handler == nullptr || token == nullptr) {
        return E_POINTER;
    }
    const std::int64_t value = next_token();
    // The list keeps its own reference, so the shell may release its handler as soon as add
    // returns.
    handlers_.emplace_back(value, Com<Handler>::retain(handler));
    token->value = value;
    return S_OK;
}

// Tokens are unique, so the search stops at the first match. Because an unknown token also
// succeeds, a handler can be removed after end() has cleared the list.
template <class Handler>
HRESULT EventHandlers<Handler>::remove(EventRegistrationToken token)
{
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (it->first == token.value) {
            handlers_.erase(it);
            break;
        }
    }
    return S_OK;  // as the runtime: an unknown token is no error
}

template <class Handler>
template <class Sender, class Args>
void EventHandlers<Handler>::raise(const char* event, Sender* sender, Args* args)
{
    // The copy also holds a reference to each handler. One removed during the raise is still
    // called this time, and one added during it waits for the next event.
    const auto now = handlers_;  // a handler may remove itself or others
    for (const auto& [token, handler] : now) {
        // A new scope for each handler, so that it covers exactly one Invoke. A failing handler is
        // reported and the rest are still called.
        const UiQueue::HandlerScope scope(event);
        const HRESULT hr = handler->Invoke(sender, args);
        if (FAILED(hr)) {
            report(Json{{"event", "handler_failed"}, {"handler", event}, {"hresult", static_cast<long>(hr)}});
        }
    }
}

// ---- environment

Environment::Environment(int id, std::string user_data_folder)
    : ComObject("Environment", {IID_ICoreWebView2Environment, IID_ICoreWebView2Environment2,
                                IID_ICoreWebView2Environment3, IID_ICoreWebView2Environment4,
                                IID_ICoreWebView2Environment5}),
      id_(id), user_data_folder_(std::move(user_data_folder))
{
}

// Unlike a view's handlers, these are not cleared when the browser dies, because their event is
// raised only after that. Adding is not refused on a dead environment either.
HRESULT Environment::add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                              EventRegistrationToken* token)
{
    return guarded("ICoreWebView2Environment5::add_BrowserProcessExited", [&]() -> HRESULT {
        const HRESULT hr = exited_handlers_.add(handler, token);
        if (SUCCEEDED(hr)) {
            report(Json{{"event", "handler_added"}, {"environment", id_}, {"name", "BrowserProcessExited"},
                        {"token", token->value}});
        }
        return hr;
    });
}

HRESULT Environment::remove_BrowserProcessExited(EventRegistrationToken token)
{
    return guarded("ICoreWebView2Environment5::remove_BrowserProcessExited", [&]() -> HRESULT {
        exited_handlers_.remove(token);
        report(Json{{"event", "handler_removed"}, {"environment", id_}, {"name", "BrowserProcessExited"},
                    {"token", token.value}});
        return S_OK;
    });
}

// Valid once, and only after lose(). A call before the browser has died, or a second call, raises
// nothing and reports an error.
void Environment::processes_exited()
{
    if (alive_ || exited_) {
        report(Json{{"event", "error"}, {"what", "the browser of environment " + std::to_string(id_) +
                                                     " has not died, or has exited already"}});
        return;
    }
    // Set before the handlers run, so a handler that asks exiting() about this folder no longer
    // finds this environment in the way.
    exited_ = true;
    report(Json{{"event", "browser_exited"}, {"environment", id_}, {"handlers", exited_handlers_.size()}});
    Com<BrowserExitedArgs> args(new BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED));
    exited_handlers_.raise("BrowserProcessExited", static_cast<ICoreWebView2Environment*>(this), args.get());
}

// True for the stretch between lose() and processes_exited(). Folders are compared as exact
// strings, so two spellings of one path count as different folders.
bool Environment::exiting(const std::string& folder)
{
    for (const auto& [id, environment] : environments()) {
        if (environment->user_data_folder_ == folder && !environment->alive_ && !environment->exited_) {
            return true;
        }
    }
    return false;
}

// Bad arguments fail at once and the handler is never called. Otherwise S_OK means only that the
// request is queued; success or failure arrives through the handler in a later callback.
HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    return guarded("ICoreWebView2Environment::CreateCoreWebView2Controller", [&]() -> HRESULT {
        if (handler == nullptr) {
            return E_POINTER;
        }
        if (!IsWindow(parent)) {
            return E_INVALIDARG;
        }
        report(Json{{"event", "controller_requested"}, {"environment", id_}, {"parent", hwnd_number(parent)}});
        auto done = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler);
        // The queued callback runs after this method has returned, so it needs its own references
        // to the environment and the handler.
        auto self = Com<Environment>::retain(this);
        UiQueue::get().post([self, done, parent] {
            // Both conditions are tested again because the browser may have died or the parent
            // window may have been destroyed while the request was waiting.
            if (!self->alive_ || !IsWindow(parent)) {
                const UiQueue::HandlerScope scope("CreateCoreWebView2ControllerCompleted");
                done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
                return;
            }
            // View ids are shared by all environments and start at 1. A failed creation does not
            // use one up.
            static int views = 0;
            const int view = ++views;
            Com<Controller> controller(new Controller(*self.get(), view, parent));
            // Registered before the handler hears of it, so the controller already has an owner
            // and can be found by its id while the handler runs.
            live_controllers()[view] = controller;
            // The zeroed buffer reads as an empty name if the call fails. Names longer than 127
            // characters are cut, leaving room for the terminator.
            wchar_t class_name[128] = {};
            GetClassNameW(parent, class_name, 128);
            report(Json{{"event", "controller_created"},
                        {"environment", self->id_},
                        {"view", view},
                        {"parent", hwnd_number(parent)},
                        {"parent_class", to_utf8(class_name)}});
            const UiQueue::HandlerScope scope("CreateCoreWebView2ControllerCompleted");
            done->Invoke(S_OK, controller.get());
        });
        return S_OK;
    });
}

// alive_ goes down first, so controller requests still in the queue complete with a failure. Exit
// handlers are left in place for processes_exited().
void Environment::lose()
{
    alive_ = false;
    // Controller::end() erases from live_controllers(), which would break a loop running over that
    // map. Collecting the controllers first avoids this and keeps each one alive until its end()
    // has returned.
    std::vector<Com<Controller>> mine;
    for (const auto& [view, controller] : live_controllers()) {
        if (&controller->environment() == this) {
            mine.push_back(controller);
        }
    }
    for (const auto& controller : mine) {
        controller->end("browser process exited");
    }
}

// ---- settings

Settings::Settings(int view)
    : ComObject("Settings", {IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3}),
      view_(view)
{
}

// All the setters come here. IsWebMessageEnabled is the only setting that changes behaviour, since
// page_posts() consults it; the others are just reported. Any non-zero BOOL counts as true. There
// is no check for a closed view, so a Settings pointer kept by the shell goes on accepting values.
HRESULT Settings::put(const char* name, BOOL value)
{
    return guarded("ICoreWebView2Settings::put", [&]() -> HRESULT {
        if (std::string(name) == "IsWebMessageEnabled") {
            web_messages_ = value != FALSE;
        }
        report(Json{{"event", "setting"}, {"view", view_}, {"name", name}, {"value", value != FALSE}});
        return S_OK;
    });
}

// ---- controller

Controller::Controller(Environment& environment, int view, HWND parent)
    : ComObject("Controller", {IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}),
      environment_(Com<Environment>::retain(&environment)), view_(new WebView(view, environment)), id_(view),
      parent_(parent)
{
    // A new view starts out filling its parent: a client area of 800 by 600 gives {0, 0, 800,
    // 600}. Later changes of the parent's size are not followed; the shell must call put_Bounds.
    GetClientRect(parent, &bounds_);
}

// Calls after the end are reported as well as refused, so the test notices a shell that uses a
// closed controller. The code returned for ERROR_INVALID_STATE (5023) is 0x8007139F.
HRESULT Controller::usable(const char* method) const
{
    if (ended_) {
        report(Json{{"event", "call_after_close"}, {"view", id_}, {"method", method}});
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return S_OK;
}

HRESULT Controller::get_IsVisible(BOOL* visible)
{
    return guarded("ICoreWebView2Controller::get_IsVisible", [&]() -> HRESULT {
        if (visible == nullptr) {
            return E_POINTER;
        }
        *visible = visible_ ? TRUE : FALSE;
        // The value is written before this check, so after the end the caller gets the last known
        // state together with a failure code. The other plain getters of this class do the same.
        return usable("get_IsVisible");
    });
}

HRESULT Controller::put_IsVisible(BOOL visible)
{
    return guarded("ICoreWebView2Controller::put_IsVisible", [&]() -> HRESULT {
        if (const HRESULT hr = usable("put_IsVisible"); FAILED(hr)) {
            return hr;
        }
        visible_ = visible != FALSE;
        report(Json{{"event", "visible"}, {"view", id_}, {"value", visible_}});
        return S_OK;
    });
}

HRESULT Controller::get_Bounds(RECT* bounds)
{
    return guarded("ICoreWebView2Controller::get_Bounds", [&]() -> HRESULT {
        if (bounds == nullptr) {
            return E_POINTER;
        }
        *bounds = bounds_;
        return usable("get_Bounds");
    });
}

HRESULT Controller::put_Bounds(RECT bounds)
{
    return guarded("ICoreWebView2Controller::put_Bounds", [&]() -> HRESULT {
        if (const HRESULT hr = usable("put_Bounds"); FAILED(hr)) {
            return hr;
        }
        bounds_ = bounds;
        report(Json{{"event", "bounds"}, {"view", id_}, {"bounds", rect_json(bounds)}});
        return S_OK;
    });
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
{
    return guarded("ICoreWebView2Controller::MoveFocus", [&]() -> HRESULT {
        if (const HRESULT hr = usable("MoveFocus"); FAILED(hr)) {
            return hr;
        }
        report(Json{{"event", "focus"}, {"view", id_}, {"reason", static_cast<int>(reason)}});
        return S_OK;
    });
}

HRESULT Controller::get_ParentWindow(HWND* parent)
{
    return guarded("ICoreWebView2Controller::get_ParentWindow", [&]() -> HRESULT {
        if (parent == nullptr) {
            return E_POINTER;
        }
        *parent = parent_;
        return usable("get_ParentWindow");
    });
}

HRESULT Controller::NotifyParentWindowPositionChanged()
{
    return guarded("ICoreWebView2Controller::NotifyParentWindowPositionChanged", [&]() -> HRESULT {
        if (const HRESULT hr = usable("NotifyParentWindowPositionChanged"); FAILED(hr)) {
            return hr;
        }
        report(Json{{"event", "parent_moved"}, {"view", id_}});
        return S_OK;
    });
}

// Closing twice is allowed: the second call succeeds and sends no record. The same holds for
// closing after the browser process has died.
HRESULT Controller::Close()
{
    return guarded("ICoreWebView2Controller::Close", [&]() -> HRESULT {
        if (!ended_) {
            report(Json{{"event", "closed"}, {"view", id_}});
            end("closed");
        }
        return S_OK;
    });
}

// The out pointer is nulled before the check, so a failed call never leaves a stale pointer
// behind. A view pointer obtained earlier stays valid, but the view then refuses most calls
// itself.
HRESULT Controller::get_CoreWebView2(ICoreWebView2** view)
{
    return guarded("ICoreWebView2Controller::get_CoreWebView2", [&]() -> HRESULT {
        if (view == nullptr) {
            return E_POINTER;
        }
        *view = nullptr;
        if (const HRESULT hr = usable("get_CoreWebView2"); FAILED(hr)) {
            return hr;
        }
        *view = view_.detach_to_caller();
        return S_OK;
    });
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color)
{
    return guarded("ICoreWebView2Controller2::get_DefaultBackgroundColor", [&]() -> HRESULT {
        if (color == nullptr) {
            return E_POINTER;
        }
        *color = background_;
        return usable("get_DefaultBackgroundColor");
    });
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color)
{
    return guarded("ICoreWebView2Controller2::put_DefaultBackgroundColor", [&]() -> HRESULT {
        if (const HRESULT hr = usable("put_DefaultBackgroundColor"); FAILED(hr)) {
            return hr;
        }
        // The runtime takes only fully opaque or fully transparent backgrounds.
        if (color.A != 0 && color.A != 255) {
            // With an alpha of 128 the call fails, the previous colour stays and nothing is
            // reported; 0 and 255 pass.
            return E_INVALIDARG;
        }
        background_ = color;
        report(Json{{"event", "background"},
                    {"view", id_},
                    {"color", {{"r", color.R}, {"g", color.G}, {"b", color.B}, {"a", color.A}}}});
        return S_OK;
    });
}

HRESULT Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                              EventRegistrationToken* token)
{
    return guarded("ICoreWebView2Controller::add_AcceleratorKeyPressed", [&]() -> HRESULT {
        if (const HRESULT hr = usable("add_AcceleratorKeyPressed"); FAILED(hr)) {
            return hr;
        }
        // Tokens go into the records so that the test can pair each removal with its addition.
        const HRESULT hr = accelerator_key_.add(handler, token);
        if (SUCCEEDED(hr)) {
            report(Json{{"event", "handler_added"}, {"view", id_}, {"name", "AcceleratorKeyPressed"},
                        {"token", token->value}});
        }
        return hr;
    });
}

// No usable() check, so the shell can tidy up after Close() without an error. The removal is
// reported even if the token matched nothing.
HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token)
{
    return guarded("ICoreWebView2Controller::remove_AcceleratorKeyPressed", [&]() -> HRESULT {
        accelerator_key_.remove(token);
        report(Json{{"event", "handler_removed"}, {"view", id_}, {"name", "AcceleratorKeyPressed"},
                    {"token", token.value}});
        return S_OK;
    });
}

// The outcome is read from the args after every handler has run, and it is reported even when one
// of them closed the controller. With no handler registered the record is still sent.
void Controller::key_pressed(UINT key, bool system)
{
    if (ended_) {
        return;
    }
    const Com<Controller> self = Com<Controller>::retain(this);  // a handler may close it
    Com<AcceleratorKeyArgs> args(
        new AcceleratorKeyArgs(system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, key));
    accelerator_key_.raise("AcceleratorKeyPressed", this, args.get());
    report(Json{{"event", "accelerator_key_outcome"}, {"view", id_}, {"key", key}, {"handled", args->handled()}});
}

// Reached from Close() and from Environment::lose(); whichever comes first supplies the reason,
// and later calls do nothing. ended_ is set before the rest, so a call that comes back in during
// the teardown is already refused.
void Controller::end(const char* why)
{
    if (ended_) {
        return;
    }
    ended_ = true;
    view_->end();
    accelerator_key_.clear();
    report(Json{{"event", "view_ended"}, {"view", id_}, {"why", why}});
    live_controllers().erase(id_);  // may release this object: nothing after it
}

// ---- view

WebView::WebView(int id, Environment& environment)
    : ComObject("WebView", {IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4}), id_(id),
      environment_(Com<Environment>::retain(&environment)), settings_(new Settings(id))
{
}

// The same rule as for the controller, kept separately because the shell can hold the view without
// the controller.
HRESULT WebView::usable(const char* method) const
{
    if (ended_) {
        report(Json{{"event", "call_after_close"}, {"view", id_}, {"method", method}});
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return S_OK;
}

// The event name serves three purposes: the method name in thread and error records, the method
// name in "call_after_close", and the name under which the handler is reported.
template <class Handler>
HRESULT WebView::add_handler(const char* event, EventHandlers<Handler>& list, Handler* handler,
                             EventRegistrationToken* token)
{
    return guarded(event, [&]() -> HRESULT {
        if (const HRESULT hr = usable(event); FAILED(hr)) {
            return hr;
        }
        const HRESULT hr = list.add(handler, token);
        if (SUCCEEDED(hr)) {
            report(Json{{"event", "handler_added"}, {"view", id_}, {"name", event}, {"token", token->value}});
        }
        return hr;
    });
}

// Works on an ended view too, where the list is already empty.
template <class Handler>
HRESULT WebView::remove_handler(const char* event, EventHandlers<Handler>& list, EventRegistrationToken token)
{
    return guarded(event, [&]() -> HRESULT {
        list.remove(token);
        report(Json{{"event", "handler_removed"}, {"view", id_}, {"name", event}, {"token", token.value}});
        return S_OK;
    });
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings)
{
    return guarded("ICoreWebView2::get_Settings", [&]() -> HRESULT {
        if (settings == nullptr) {
            return E_POINTER;
        }
        *settings = settings_.detach_to_caller();
        return S_OK;
    });
}

// Answers even after the view has ended. The address changes only once a navigation gets past
// NavigationStarting, so a pending or cancelled one still shows the previous page.
HRESULT WebView::get_Source(LPWSTR* uri)
{
    return guarded("ICoreWebView2::get_Source", [&]() -> HRESULT {
        if (uri == nullptr) {
            return E_POINTER;
        }
        *uri = co_string(to_wide(source_));
        return S_OK;
    });
}

// Returns copies in the order of addition. A navigation carries this snapshot along, so scripts
// that become ready later do not slip into it.
std::vector<std::string> WebView::ready_scripts() const
{
    std::vector<std::string> out;
    for (const auto& script : scripts_) {
        if (script.ready) {
            out.push_back(script.text);
        }
    }
    return out;
}

HRESULT WebView::Navigate(LPCWSTR uri)
{
    return guarded("ICoreWebView2::Navigate", [&]() -> HRESULT {
        if (const HRESULT hr = usable("Navigate"); FAILED(hr)) {
            return hr;
        }
        if (uri == nullptr || *uri == 0) {
            return E_INVALIDARG;
        }
        // The document gets the scripts whose addition has completed by now; one still on its way
        // may or may not make it on a real runtime, so here it does not.
        auto scripts = ready_scripts();
        const std::string target = to_utf8(uri);
        // With three scripts added and two completed, the record says 2 ready and 1 pending. It
        // must be built before the list is moved into the navigation.
        report(Json{{"event", "navigate"}, {"view", id_}, {"uri", target}, {"scripts_ready", scripts.size()},
                    {"scripts_pending", scripts_.size() - scripts.size()}});
        start_navigation(target, false, std::move(scripts));
        return S_OK;
    });
}

// Nothing is raised before this returns, so the shell sees its events only after Navigate() has
// come back. The callback then raises NavigationStarting, ContentLoading and NavigationCompleted
// in that order, all with the same navigation id.
void WebView::start_navigation(std::string uri, bool user_initiated, std::vector<std::string> scripts)
{
    auto self = Com<WebView>::retain(this);
    UiQueue::get().post([self, uri = std::move(uri), user_initiated, scripts = std::move(scripts)] {
        if (self->ended_) {
            return;
        }
        const UINT64 navigation = next_navigation();
        Com<NavigationStartingArgs> starting(new NavigationStartingArgs(uri, user_initiated, navigation));
        self->navigation_starting_.raise("NavigationStarting", self.get(), starting.get());
        // A handler may have cancelled the navigation or closed the view. Either way source_ and
        // document_ keep their old values. A cancelled navigation still gets its
        // NavigationCompleted, marked as failed; on a closed view the list is empty and nobody is
        // called.
        if (starting->cancelled() || self->ended_) {
            report(Json{{"event", "navigation_cancelled"}, {"view", self->id_}, {"uri", uri}});
            Com<NavigationCompletedArgs> completed(
                new NavigationCompletedArgs(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, navigation));
            self->navigation_completed_.raise("NavigationCompleted", self.get(), completed.get());
            return;
        }
        // Address and document change before ContentLoading is raised, so a handler that reads the
        // source or posts a message already deals with the new page.
        self->source_ = uri;
        self->document_ = next_document();
        Com<ContentLoadingArgs> loading(new ContentLoadingArgs(navigation));
        self->content_loading_.raise("ContentLoading", self.get(), loading.get());
        // Sent between the two events, so messages posted by a ContentLoading handler are recorded
        // ahead of the document they belong to.
        report(Json{{"event", "document"},
                    {"view", self->id_},
                    {"document", self->document_},
                    {"uri", uri},
                    {"scripts", scripts}});
        Com<NavigationCompletedArgs> completed(
            new NavigationCompletedArgs(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, navigation));
        self->navigation_completed_.raise("NavigationCompleted", self.get(), completed.get());
    });
}

// This and the pairs below differ only in list and name. Both methods of a pair must pass the same
// list and the same name, or removals would miss their handler or be reported under another event.
HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token)
{
    return add_handler("NavigationStarting", navigation_starting_, handler, token);
}

HRESULT WebView::remove_NavigationStarting(EventRegistrationToken token)
{
    return remove_handler("NavigationStarting", navigation_starting_, token);
}

HRESULT WebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token)
{
    return add_handler("ContentLoading", content_loading_, handler, token);
}

HRESULT WebView::remove_ContentLoading(EventRegistrationToken token)
{
    return remove_handler("ContentLoading", content_loading_, token);
}

HRESULT WebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                         EventRegistrationToken* token)
{
    return add_handler("NavigationCompleted", navigation_completed_, handler, token);
}

HRESULT WebView::remove_NavigationCompleted(EventRegistrationToken token)
{
    return remove_handler("NavigationCompleted", navigation_completed_, token);
}

// Handlers added here are called by process_failed(), which for a dead browser process reaches the
// other views of the environment too.
HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token)
{
    return add_handler("ProcessFailed", process_failed_, handler, token);
}

HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token)
{
    return remove_handler("ProcessFailed", process_failed_, token);
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token)
{
    return add_handler("WebMessageReceived", web_message_, handler, token);
}

HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token)
{
    return remove_handler("WebMessageReceived", web_message_, token);
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token)
{
    return add_handler("NewWindowRequested", new_window_, handler, token);
}

HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token)
{
    return remove_handler("NewWindowRequested", new_window_, token);
}

HRESULT WebView::add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                         EventRegistrationToken* token)
{
    return add_handler("PermissionRequested", permission_, handler, token);
}

HRESULT WebView::remove_PermissionRequested(EventRegistrationToken token)
{
    return remove_handler("PermissionRequested", permission_, token);
}

HRESULT WebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                      EventRegistrationToken* token)
{
    return add_handler("DownloadStarting", download_, handler, token);
}

HRESULT WebView::remove_DownloadStarting(EventRegistrationToken token)
{
    return remove_handler("DownloadStarting", download_, token);
}

// Works in two steps: the script is stored at once as not ready, and a queued callback marks it
// ready and tells the handler. A Navigate() made between the two runs without the script.
HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
{
    return guarded("ICoreWebView2::AddScriptToExecuteOnDocumentCreated", [&]() -> HRESULT {
        if (const HRESULT hr = usable("AddScriptToExecuteOnDocumentCreated"); FAILED(hr)) {
            return hr;
        }
        if (script == nullptr) {
            return E_INVALIDARG;
        }
        // Ids are numbered across all views, from "script-1" on.
        static int scripts = 0;
        const std::string id = "script-" + std::to_string(++scripts);
        scripts_.push_back(Script{id, to_utf8(script), false});
        report(Json{{"event", "script_added"}, {"view", id_}, {"id", id}, {"length", scripts_.back().text.size()}});
        auto self = Com<WebView>::retain(this);
        auto done = Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler);
        UiQueue::get().post([self, done, id] {
            // If the view ended while this was waiting, the script stays not ready and the
            // completion handler is never called.
            if (self->ended_) {
                return;
            }
            // Looked up by id because further additions may have moved the vector's elements,
            // which would leave a kept pointer or reference dangling.
            for (auto& each : self->scripts_) {
                if (each.id == id) {
                    each.ready = true;
                }
            }
            // By now the script is marked ready, so a Navigate() made from inside the completion
            // handler includes it.
            report(Json{{"event", "script_ready"}, {"view", self->id_}, {"id", id}, {"handler", static_cast<bool>(done)}});
            if (done) {
                const UiQueue::HandlerScope scope("AddScriptToExecuteOnDocumentCreatedCompleted");
                // A named string keeps the buffer behind c_str() alive for the length of the call.
                const std::wstring wide_id = to_wide(id);
                done->Invoke(S_OK, wide_id.c_str());
            }
        });
        return S_OK;
    });
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json)
{
    return guarded("ICoreWebView2::PostWebMessageAsJson", [&]() -> HRESULT {
        if (const HRESULT hr = usable("PostWebMessageAsJson"); FAILED(hr)) {
            return hr;
        }
        if (json == nullptr) {
            return E_INVALIDARG;
        }
        const std::string text = to_utf8(json);
        // The last argument turns exceptions off, so bad text yields a discarded value instead.
        // {"a":1} passes, while {a:1} is refused and its text reported.
        const Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded()) {
            report(Json{{"event", "post_refused"}, {"view", id_}, {"text", text}});
            return E_INVALIDARG;
        }
        // The data goes out as parsed JSON, so 42 arrives as a number; through
        // PostWebMessageAsString the same text arrives as the string "42". The document number
        // tells which page was showing, 0 meaning none yet.
        report(Json{{"event", "posted"}, {"view", id_}, {"document", document_}, {"data", parsed}});
        return S_OK;
    });
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text)
{
    return guarded("ICoreWebView2::PostWebMessageAsString", [&]() -> HRESULT {
        if (const HRESULT hr = usable("PostWebMessageAsString"); FAILED(hr)) {
            return hr;
        }
        if (text == nullptr) {
            return E_INVALIDARG;
        }
        report(Json{{"event", "posted"}, {"view", id_}, {"document", document_}, {"data", to_utf8(text)}});
        return S_OK;
    });
}

// Takes the same path as Navigate() but is marked as started by the user and sends no "navigate"
// record. On an ended view it does nothing.
void WebView::page_navigates(const std::string& uri)
{
    if (!ended_) {
        start_navigation(uri, true, ready_scripts());
    }
}

// The first reason that applies is the one reported. A message from document 3 is dropped once
// document 4 is showing; passing 0 skips that comparison.
void WebView::page_posts(const std::string& source, const Json& data, std::int64_t document)
{
    std::string dropped;
    if (ended_) {
        dropped = "view closed";
    } else if (document != 0 && document != document_) {
        dropped = "document gone";
    } else if (!settings_->web_messages_enabled()) {
        dropped = "web messages disabled";
    }
    if (!dropped.empty()) {
        report(Json{{"event", "message_dropped"}, {"view", id_}, {"why", dropped}});
        return;
    }
    Com<WebMessageArgs> args(new WebMessageArgs(source, data));
    // Reported before the handlers run, so this record comes ahead of anything they cause. A count
    // of 0 shows that the message reached nobody.
    report(Json{{"event", "message_raised"}, {"view", id_}, {"source", source}, {"handlers", web_message_.size()}});
    web_message_.raise("WebMessageReceived", this, args.get());
}

void WebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    if (ended_) {
        return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // Every view of the browser process hears it, then all of them are gone.
        std::vector<Com<WebView>> views;
        // The views are gathered first because a handler may close its controller, which erases it
        // from this map. The references keep the views alive through the loop below.
        for (const auto& [view, controller] : live_controllers()) {
            if (&controller->environment() == environment_.get()) {
                views.push_back(Com<WebView>::retain(&controller->view()));
            }
        }
        Com<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
        for (const auto& view : views) {
            // A handler of an earlier view may have closed this one in the meantime.
            if (!view->ended_) {
                view->process_failed_.raise("ProcessFailed", view.get(), args.get());
            }
        }
        // Has to come after the loop: ending a view clears its handlers, so none of them would
        // hear of the failure.
        environment_->lose();
        return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        report(Json{{"event", "document_gone"}, {"view", id_}, {"document", document_}});
        // Document numbers start at 1, so no real page matches -1. The view itself stays usable,
        // and its next navigation sets a fresh number.
        document_ = -1;  // nothing hears messages until the next navigation
    }
    Com<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
    process_failed_.raise("ProcessFailed", this, args.get());
}

void WebView::new_window_requested(const std::string& uri)
{
    if (ended_) {
        return;
    }
    Com<NewWindowArgs> args(new NewWindowArgs(uri, true));
    new_window_.raise("NewWindowRequested", this, args.get());
    // Read once the handlers have returned, so the record shows what they decided. The event name
    // and view id are then added to that same object.
    Json outcome = args->outcome();
    outcome["event"] = "new_window_outcome";
    outcome["view"] = id_;
    report(outcome);
}

// Follows the same steps as a new-window request: raise, read the outcome, report. With no handler
// registered, the untouched args are reported.
void WebView::download_starting(const std::string& uri)
{
    if (ended_) {
        return;
    }
    Com<DownloadStartingArgs> args(new DownloadStartingArgs(uri));
    download_.raise("DownloadStarting", this, args.get());
    Json outcome = args->outcome();
    outcome["event"] = "download_outcome";
    outcome["view"] = id_;
    report(outcome);
}

// The kind is handed to the args unchanged, and the handlers' decision comes back through their
// outcome.
void WebView::permission_requested(const std::string& uri, COREWEBVIEW2_PERMISSION_KIND kind)
{
    if (ended_) {
        return;
    }
    Com<PermissionArgs> args(new PermissionArgs(uri, kind, true));
    permission_.raise("PermissionRequested", this, args.get());
    Json outcome = args->outcome();
    outcome["event"] = "permission_outcome";
    outcome["view"] = id_;
    report(outcome);
}

// Dropping the handlers releases the shell's objects, which may in turn hold this view and keep it
// alive. A raise already under way works on its own copy and is not disturbed. The address,
// scripts and document number are left as they were.
void WebView::end()
{
    ended_ = true;
    navigation_starting_.clear();
    content_loading_.clear();
    navigation_completed_.clear();
    process_failed_.clear();
    web_message_.clear();
    new_window_.clear();
    permission_.clear();
    download_.clear();
}

}  // namespace standin
