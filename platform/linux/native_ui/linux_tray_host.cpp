// SPDX-License-Identifier: MIT
#include "native_ui/linux_tray_host.hpp"

#include <optional>
#include <string>
#include <utility>

#include "glib/glib_owners.hpp"
#include "native_ui/sni_item.hpp"
#include "native_ui/xembed_icon.hpp"
#include "util/guard.hpp"
#include "util/log.hpp"

namespace varnel {

namespace {

// Shows each tray icon in one of two trays and moves it as a watcher comes and goes on the session
// bus. The host looks the bus up once and queues callbacks that arrive before the answer. An icon
// then watches kWatcherName on that bus, and show() creates, updates or drops its SniItem or
// XembedIcon when the view, the watcher or an SNI failure calls for it. Nothing is shown until
// watcher_known_ is set. Callbacks waiting for the bus hold weak alive_ tokens, so one whose icon
// or host has gone does nothing.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

class LinuxTrayIcon : public TrayIcon {
public:
    LinuxTrayIcon(LinuxTrayHost& host, UiThread& ui, const TrayView& view, TrayCallbacks callbacks, int serial)
        : ui_(ui), view_(view), callbacks_(std::move(callbacks)), serial_(serial),
          alive_(std::make_shared<LinuxTrayIcon*>(this))
    {
        // The host may keep this callback until the bus answers, hence the weak token. When the
        // bus is already known, session_ready() runs inside this constructor, which works because
        // all members are initialised by then.
        host.with_session([alive = std::weak_ptr<LinuxTrayIcon*>(alive_)](GDBusConnection* session) {
            if (const auto self = alive.lock()) {
                (*self)->session_ready(session);
            }
        });
    }

    ~LinuxTrayIcon() override
    {
        alive_.reset();
        // Zero means that no watch was started, as when there is no bus. The watch carries a raw
        // `this`, so it must end with the icon.
        if (watch_ != 0) {
            g_bus_unwatch_name(watch_);
        }
    }

    LinuxTrayIcon(const LinuxTrayIcon&) = delete;
    LinuxTrayIcon& operator=(const LinuxTrayIcon&) = delete;

    void update(const TrayView& view) override
    {
        view_ = view;
        show();
    }

private:
    void session_ready(GDBusConnection* session)
    {
        // SniItem opens its own connection from this address, so a session without an address
        // counts as no session.
        address_ = session != nullptr ? session_bus_address() : std::nullopt;
        if (session == nullptr || !address_) {
            // Without a bus there can be no watcher: the question is settled, and show() goes on
            // to XEmbed.
            watcher_known_ = true;
            show();
            return;
        }
        // Called once soon with the current state, then on every change.
        watch_ = g_bus_watch_name_on_connection(session, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &LinuxTrayIcon::on_watcher_appeared,
                                                &LinuxTrayIcon::on_watcher_vanished, this, nullptr);
    }

    void show()
    {
        // Hiding destroys the presentation; a later show() builds a new one from view_.
        if (!watcher_known_ || !view_.visible) {
            sni_.reset();
            xembed_.reset();
            return;
        }
        if (watcher_ && !sni_failed_) {
            // The other presentation goes first, so that the icon does not sit in both trays at
            // once.
            xembed_.reset();
            if (sni_) {
                sni_->update(view_);
            } else {
                sni_ = std::make_unique<SniItem>(*address_, view_, callbacks_, serial_, ui_,
                                                 [this](const std::string&) {
                                                     // No usable bus after all: the XEmbed tray is still worth a try.
                                                     sni_failed_ = true;
                                                     // This destroys the SniItem that reported the
                                                     // failure. Its fail() posts a copy of this callback,
                                                     // so the function being run outlives the item.
                                                     show();
                                                 });
            }
            return;
        }
        sni_.reset();
        if (xembed_) {
            xembed_->update(view_);
        } else {
            xembed_ = std::make_unique<XembedIcon>(view_, callbacks_, ui_);
        }
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
    {
        (void)guarded("tray watcher appeared", [data] {
            auto* self = static_cast<LinuxTrayIcon*>(data);
            self->watcher_known_ = true;
            self->watcher_ = true;
            // A failure counts against the previous watcher only; a new one gets a fresh SNI
            // attempt.
            self->sni_failed_ = false;
            // A watcher that restarted has forgotten us: register again.
            self->sni_.reset();
            self->show();
        });
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data)
    {
        (void)guarded("tray watcher vanished", [data] {
            auto* self = static_cast<LinuxTrayIcon*>(data);
            self->watcher_known_ = true;
            self->watcher_ = false;
            self->show();
        });
    }

    UiThread& ui_;
    TrayView view_;
    TrayCallbacks callbacks_;
    int serial_;
    std::shared_ptr<LinuxTrayIcon*> alive_;
    std::optional<std::string> address_;
    guint watch_ = 0;
    bool watcher_known_ = false;
    bool watcher_ = false;
    bool sni_failed_ = false;
    std::unique_ptr<SniItem> sni_;
    std::unique_ptr<XembedIcon> xembed_;
};

}  // namespace

LinuxTrayHost::LinuxTrayHost(UiThread& ui) : ui_(ui), alive_(std::make_shared<LinuxTrayHost*>(this)) {}

LinuxTrayHost::~LinuxTrayHost()
{
    alive_.reset();
    g_clear_object(&session_);
}

Result<std::unique_ptr<TrayIcon>> LinuxTrayHost::create(const TrayView& view, TrayCallbacks callbacks)
{
    return std::unique_ptr<TrayIcon>(
        std::make_unique<LinuxTrayIcon>(*this, ui_, view, std::move(callbacks), next_serial_++));
}

void LinuxTrayHost::with_session(std::function<void(GDBusConnection*)> fn)
{
    if (session_known_) {
        fn(session_);
        return;
    }
    // Icons can pile up here while the first caller's lookup is under way; session_asked_ keeps
    // later ones from starting another.
    waiting_.push_back(std::move(fn));
    if (session_asked_) {
        return;
    }
    session_asked_ = true;
    // Only a bus that is already there: GIO would otherwise start one of its own for the display.
    if (!session_bus_address()) {
        ui_.post([alive = std::weak_ptr<LinuxTrayHost*>(alive_)] {
            if (const auto self = alive.lock()) {
                // A null result stands for "no bus". on_session() deletes the token it is given,
                // so it gets a heap copy here too.
                on_session(nullptr, nullptr, new std::weak_ptr<LinuxTrayHost*>(alive));
            }
        });
        return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &LinuxTrayHost::on_session, new std::weak_ptr<LinuxTrayHost*>(alive_));
}

void LinuxTrayHost::on_session(GObject*, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<std::weak_ptr<LinuxTrayHost*>> alive(static_cast<std::weak_ptr<LinuxTrayHost*>*>(data));
    glib::ErrorSlot error;
    GDBusConnection* session = result != nullptr ? g_bus_get_finish(result, error.out()) : nullptr;
    const auto self = alive->lock();
    if (!self) {
        // The finished call handed over a reference that no host is left to own.
        g_clear_object(&session);
        return;
    }
    if (error.failed()) {
        log_error("tray icons: session bus: " + error.text());
    }
    LinuxTrayHost& host = **self;
    if (session != nullptr) {
        // A bus that goes away must not take the shell with it.
        g_dbus_connection_set_exit_on_close(session, FALSE);
    }
    host.session_ = session;
    host.session_known_ = true;
    // The list is emptied before the loop and session_known_ is already set, so a callback that
    // calls with_session() again is served at once and does not change the vector being walked.
    for (auto& fn : std::exchange(host.waiting_, {})) {
        (void)guarded("tray icon session", [&] { fn(host.session_); });
    }
}

}  // namespace varnel
