// SPDX-License-Identifier: MIT
// The capture layer's X error handler next to GDK's error traps, as in the shell: GDK on the UI
// thread, our connections opened on worker threads.

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <thread>

#include "x11/x11_connection.hpp"

namespace varnel {
namespace {

TEST(X11ErrorHandler, ErrorsOnOurConnectionAreRecordedAfterGdkPopsItsTrap)
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    // Start-up, on the UI thread, before any GDK trap.
    x11::Connection::install_error_handler();

    // GDK traps an error of its own while the capture thread opens its connection; when GDK pops
    // its outermost trap it puts back the handler it found when pushing.
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    std::unique_ptr<x11::Connection> ours;
    std::thread([&ours] { ours = x11::Connection::open(); }).join();
    gdk_x11_display_error_trap_pop_ignored(gdk);
    ASSERT_TRUE(ours);

    // A request that fails on our connection is recorded, not fatal (Xlib's default handler
    // would end the process).
    ours->clear_error();
    XMapWindow(ours->display(), 0x1);  // no such window
    EXPECT_EQ(ours->sync_error(), BadWindow);

    // GDK's own traps still work alongside.
    gdk_x11_display_error_trap_push(gdk);
    XMapWindow(gdk_x11_display_get_xdisplay(gdk), 0x1);
    EXPECT_EQ(gdk_x11_display_error_trap_pop(gdk), BadWindow);
}

}  // namespace
}  // namespace varnel
