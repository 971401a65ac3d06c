// SPDX-License-Identifier: MIT
// A stand-in for the game: an X11 window (1920x1080 by default) showing a HUD-like picture whose
// red number changes on request. Its executable is named like the game's.
//
// Usage: HLL-Win64-Shipping.exe [--size WxH] [--value N] [--no-pid] [--kind red|bare|none|list]
// Commands on stdin, one per line; each is answered on stdout once the window shows it:
//   value N    show N as the red number            -> "shown N"
//   hide/show  unmap or map the window             -> "hidden" / "mapped"
//   quit       close the window and exit
// On start it prints "ready 0xWINDOW" once the window is mapped and painted.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "hud_picture.hpp"

namespace {

using varnel::fake_game::HudKind;
using varnel::fake_game::HudLook;

// Serves X events and text commands for one window from a single-threaded loop. The command line
// is turned into an Options value, which GameWindow copies and later updates as the shown number
// changes. GameWindow renders the scene into an off-screen image and copies that image to the
// window on exposure or after a new value. The loop drains queued X events before it blocks in
// poll, then reads stdin and runs the complete lines. The window object has to be destroyed before
// the display connection it borrows is closed, and both exit paths of the loop keep that order.
struct Options {
    int width = 1920;
    int height = 1080;
    bool set_pid = true;
    HudLook look;
};

// Names that match no branch, "red" among them, fall through to the red number with its label, so
// a misspelt kind is not reported.
HudKind parse_kind(const std::string& name)
{
    if (name == "bare") {
        return HudKind::red_value_bare;
    }
    if (name == "none") {
        return HudKind::no_text;
    }
    if (name == "list") {
        return HudKind::label_list;
    }
    return HudKind::red_value;
}

// An option that needs a value is accepted only when another argument follows. A trailing "--size"
// therefore fails its test, reaches the last branch and ends the process with status 2.
Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_next = i + 1 < argc;
        if (arg == "--size" && has_next) {
            std::sscanf(argv[++i], "%dx%d", &options.width, &options.height);
        } else if (arg == "--value" && has_next) {
            options.look.value = std::atoi(argv[++i]);
        } else if (arg == "--kind" && has_next) {
            options.look.kind = parse_kind(argv[++i]);
        } else if (arg == "--no-pid") {
            options.set_pid = false;
        } else {
            std::fprintf(stderr, "usage: %s [--size WxH] [--value N] [--kind red|bare|none|list] [--no-pid]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

class GameWindow {
public:
    GameWindow(Display* display, const Options& options) : display_(display), options_(options)
    {
        const int screen = DefaultScreen(display);
        window_ = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(options.width),
                                      static_cast<unsigned>(options.height), 0, BlackPixel(display, screen),
                                      BlackPixel(display, screen));
        XStoreName(display, window_, "HLL (fake game)");
        // XClassHint takes the instance name first and the class second, through non-const
        // pointers; XSetClassHint only reads them, so casting away const on the literals is
        // harmless.
        XClassHint hint{const_cast<char*>("HLL-Win64-Shipping.exe"), const_cast<char*>("HLL")};
        XSetClassHint(display, window_, &hint);
        if (options.set_pid) {
            // Xlib expects format-32 property data as an array of long, even where long has 64
            // bits, hence the widening of the pid before its address is passed.
            const unsigned long pid = static_cast<unsigned long>(getpid());
            XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        // Registering this protocol makes a window manager ask for the close with a ClientMessage
        // instead of cutting the connection, which lets the main loop shut down in order.
        delete_atom_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window_, &delete_atom_, 1);
        XSelectInput(display, window_, ExposureMask | StructureNotifyMask);
        surface_ = cairo_xlib_surface_create(display, window_, DefaultVisual(display, screen), options.width,
                                             options.height);
        // The picture has to exist before the first Expose event, because paint() only copies it.
        render();
    }
    ~GameWindow()
    {
        // Both surfaces go before the window, since surface_ draws into it. The final XSync pushes
        // the destroy request to the server.
        cairo_surface_destroy(picture_);
        cairo_surface_destroy(surface_);
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }

    Window id() const { return window_; }
    Atom delete_atom() const { return delete_atom_; }

    // Keeps the new number in the window's own options, so later exposures show it too. By the
    // time this returns, paint() has waited for the server, which lets the caller answer "shown N"
    // straight afterwards.
    void set_value(int value)
    {
        options_.look.value = value;
        render();
        paint();
    }

    // Draws the scene off-screen once; exposures only copy it.
    void render()
    {
        // Releases the previous picture on a repeat call; on the call from the constructor the
        // pointer is still null.
        if (picture_ != nullptr) {
            cairo_surface_destroy(picture_);
        }
        picture_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, options_.width, options_.height);
        cairo_t* cr = cairo_create(picture_);
        varnel::fake_game::draw_scene(cr, options_.width, options_.height, options_.look);
        cairo_destroy(cr);
    }

    // Flushing hands cairo's pending drawing to Xlib, and XSync then waits until the server has
    // processed it. Without both, an answer on stdout could run ahead of the window's contents.
    void paint()
    {
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_surface(cr, picture_, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
        XSync(display_, False);
    }

private:
    // Borrowed from main, which opens and closes the connection.
    Display* display_;
    Options options_;
    Window window_ = 0;
    Atom delete_atom_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_surface_t* picture_ = nullptr;
};

// std::endl flushes each line; output to a pipe would otherwise sit in the buffer while the reader
// waits for it.
void say(const std::string& line)
{
    std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    auto window = std::make_unique<GameWindow>(display, options);
    XMapWindow(display, window->id());
    XFlush(display);

    bool announced = false;
    bool stdin_open = true;
    std::string pending;
    for (;;) {
        // XSync can move events from the socket into Xlib's queue, where poll cannot see them.
        // Emptying the queue before each poll keeps such events from waiting for unrelated
        // traffic.
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            // A single exposure may arrive as several events, with count giving how many still
            // follow; painting at zero copies the picture once per series.
            if (event.type == Expose && event.xexpose.count == 0) {
                window->paint();
                // Later exposures repaint without a second "ready" line.
                if (!announced) {
                    announced = true;
                    std::ostringstream line;
                    line << "ready 0x" << std::hex << window->id();
                    say(line.str());
                }
            } else if (event.type == ClientMessage &&
                       static_cast<Atom>(event.xclient.data.l[0]) == window->delete_atom()) {
                window.reset();
                XCloseDisplay(display);
                return 0;
            }
        }
        // poll ignores a negative descriptor, so after stdin closes only the X connection can wake
        // the loop.
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stdin_open ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                // stdin closed: keep showing the window until it is closed or the process killed.
                stdin_open = false;
                continue;
            }
            // A read may end in the middle of a command. With "value 12\nval" the first line runs
            // and "val" stays in pending until its newline arrives.
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t newline = 0;
            while ((newline = pending.find('\n')) != std::string::npos) {
                std::istringstream command(pending.substr(0, newline));
                pending.erase(0, newline + 1);
                std::string verb;
                command >> verb;
                if (verb == "value") {
                    int value = 0;
                    // Text that is not a number makes the extraction store 0, so "value abc" shows
                    // 0 and is answered with "shown 0".
                    command >> value;
                    window->set_value(value);
                    say("shown " + std::to_string(value));
                } else if (verb == "hide") {
                    XUnmapWindow(display, window->id());
                    XSync(display, False);
                    say("hidden");
                } else if (verb == "show") {
                    XMapWindow(display, window->id());
                    XSync(display, False);
                    say("mapped");
                } else if (verb == "quit") {
                    window.reset();
                    XCloseDisplay(display);
                    return 0;
                }
            }
        }
    }
}
