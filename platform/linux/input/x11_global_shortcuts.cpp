// SPDX-License-Identifier: MIT
#include "input/x11_global_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <pthread.h>

#include <array>
#include <vector>

#include "input/x11_input_queries.hpp"
#include "util/guard.hpp"
#include "x11/x11_connection.hpp"
#include "x11/x11_wait.hpp"

namespace varnel {

namespace {

// Reserves key combinations on the root window and reports their presses and releases to one
// handler. register_all() sets up a Grabber, has grab() claim each combination in turn, and then
// starts a thread in run(), which matches incoming key events against the claimed list. The list,
// the handler and the ignored modifiers are filled in before the thread starts and not changed by
// others afterwards, so they need no lock; stopping and the wake descriptor are what the
// destructor uses to reach the thread.
KeySym keysym_of(ShortcutKey key)
{
    switch (key) {
    case ShortcutKey::key_q: return XK_q;
    case ShortcutKey::key_n: return XK_n;
    case ShortcutKey::key_f: return XK_f;
    case ShortcutKey::key_b: return XK_b;
    case ShortcutKey::tab: return XK_Tab;
    case ShortcutKey::unknown: break;
    }
    return NoSymbol;
}

// Control and Shift together give 4 | 1 = 5; neither gives 0, which matches the bare key.
unsigned modifier_mask(const Modifiers& modifiers)
{
    return (modifiers.control ? ControlMask : 0u) | (modifiers.shift ? ShiftMask : 0u);
}

// modifiers holds the combination without Caps Lock or NumLock, the same form run() reduces an
// event's state to before comparing.
struct Grab {
    Shortcut shortcut;
    KeyCode keycode = 0;
    unsigned modifiers = 0;
    bool down = false;  // drops auto-repeated presses
};

}  // namespace

struct X11GlobalShortcuts::Grabber {
    std::unique_ptr<x11::Connection> connection;
    x11::WakeFd stop;
    std::atomic<bool> stopping{false};
    std::vector<Grab> grabs;
    unsigned ignored_mask = LockMask;  // plus NumLock's modifier
    Handler handler;

    // The grabbing thread must outlive a handler that throws: the press is logged and dropped.
    void notify(const Shortcut& shortcut, ShortcutState state)
    {
        (void)guarded("shortcut listener", [&] { handler(shortcut, state); });
    }

    // For Control (4) with NumLock on Mod2 (16) this gives 4, 6, 20 and 22. Without a NumLock
    // modifier the last two would repeat the first two, so they are left out.
    std::vector<unsigned> variants(unsigned modifiers) const
    {
        const unsigned numlock = ignored_mask & ~static_cast<unsigned>(LockMask);
        std::vector<unsigned> out{modifiers, modifiers | LockMask};
        if (numlock != 0) {
            out.push_back(modifiers | numlock);
            out.push_back(modifiers | numlock | LockMask);
        }
        return out;
    }

    Result<void> grab(const Shortcut& shortcut);
    void run();
};

// Claims one combination in all its lock variants, or none of them. Needs ignored_mask to be
// final, since variants() is called again for the undo and must produce the same list.
Result<void> X11GlobalShortcuts::Grabber::grab(const Shortcut& shortcut)
{
    Display* d = connection->display();
    const std::string name = describe(shortcut);
    // Grabs work on keycodes, so the symbol is translated through the current keyboard map; 0
    // means no key carries it.
    const KeyCode keycode = XKeysymToKeycode(d, keysym_of(shortcut.key));
    if (keycode == 0) {
        return make_error("cannot register shortcut " + name + ": no key on this keyboard produces it");
    }
    const unsigned modifiers = modifier_mask(shortcut.modifiers);
    const Window root = DefaultRootWindow(d);
    // Errors on our connection are recorded, not fatal (x11::Connection): the first one the grabs
    // cause tells whether another program holds the combination.
    connection->clear_error();
    for (const unsigned variant : variants(modifiers)) {
        // Asynchronous modes keep keyboard and pointer events flowing during the grab; a
        // synchronous one would freeze them until released explicitly.
        XGrabKey(d, keycode, variant, root, True, GrabModeAsync, GrabModeAsync);
    }
    const int failure = connection->sync_error();
    if (failure != 0) {
        // Undo the variants that did succeed, so the combination is either ours or left alone.
        for (const unsigned variant : variants(modifiers)) {
            XUngrabKey(d, keycode, variant, root);
        }
        // Pushes the ungrabs to the server, so they have taken effect before the failure is
        // reported.
        XSync(d, False);
        if (failure == BadAccess) {
            return make_error("cannot register shortcut " + name + ": another program already holds it");
        }
        return make_error("cannot register shortcut " + name + ": X error " + std::to_string(failure));
    }
    grabs.push_back(Grab{shortcut, keycode, modifiers, false});
    return {};
}

void X11GlobalShortcuts::Grabber::run()
{
    pthread_setname_np(pthread_self(), "varnel-hotkeys");
    Display* d = connection->display();
    const unsigned relevant = ControlMask | ShiftMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
    while (!stopping.load(std::memory_order_relaxed)) {
        const auto ready = x11::wait_for(d, stop, -1);
        if (ready == x11::Ready::failed || ready == x11::Ready::unknown) {
            return;
        }
        if (ready == x11::Ready::woken) {
            stop.clear();
            continue;
        }
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != KeyPress && event.type != KeyRelease) {
                continue;
            }
            // Drops Caps Lock, NumLock and the pointer button bits. Control with NumLock on
            // arrives as 20 and becomes 4, equal to the stored modifiers; Control with Shift
            // becomes 5 and does not match a plain Control shortcut.
            const unsigned state = event.xkey.state & relevant & ~ignored_mask;
            for (Grab& g : grabs) {
                if (g.keycode != event.xkey.keycode) {
                    continue;
                }
                if (event.type == KeyPress) {
                    // With detectable auto-repeat a held key sends presses without releases.
                    if (g.down || state != g.modifiers) {
                        continue;
                    }
                    g.down = true;
                    notify(g.shortcut, ShortcutState::pressed);
                } else if (g.down) {
                    g.down = false;
                    notify(g.shortcut, ShortcutState::released);
                }
            }
        }
    }
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    if (thread_.joinable()) {
        // The flag must be set before the signal: in the other order the thread could wake, clear
        // the signal, still see false and sleep again, and join() would never return.
        grabber_->stopping = true;
        grabber_->stop.signal();
        thread_.join();
    }
}

// Call this at most once per object after it has started the thread: assigning to a std::thread
// that is still joinable ends the process. Combinations are tried in order and the first failure
// stops the loop, so later ones are not attempted.
Result<void> X11GlobalShortcuts::register_all(std::span<const Shortcut> shortcuts, Handler handler)
{
    try {
        auto grabber = std::make_shared<Grabber>();
        grabber->stop.require();
        grabber->connection = x11::open_display();
        Display* d = grabber->connection->display();
        Bool detectable = False;
        // Without this a held key repeats as release and press pairs, and each pair would look
        // like a new press to the down flag.
        XkbSetDetectableAutoRepeat(d, True, &detectable);
        grabber->ignored_mask = LockMask | x11::numlock_mask(d);
        grabber->handler = std::move(handler);
        Result<void> outcome;
        for (const Shortcut& shortcut : shortcuts) {
            if (outcome = grabber->grab(shortcut); !outcome) {
                break;
            }
        }
        // The combinations grabbed so far stay reserved, also after a failure: they belong to
        // this connection, which lives on with the thread.
        grabber_ = grabber;
        // Started even when a grab failed, so the combinations claimed before it still work. The
        // lambda holds its own reference, which keeps the Grabber alive while run() uses it.
        thread_ = std::thread([grabber] { grabber->run(); });
        return outcome;
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

}  // namespace varnel
