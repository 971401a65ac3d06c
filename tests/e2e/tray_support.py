# SPDX-License-Identifier: MIT
"""A private D-Bus session bus, a StatusNotifierWatcher of our own on it, and a client that reads
and clicks tray items the way a desktop's tray host does."""

import json
import os
import subprocess
import sys
import threading
from pathlib import Path

from harness import wait_for

HERE = Path(__file__).resolve().parent


class SessionBus:
    """dbus-daemon --session on a socket of its own; `address` goes into the shell's environment."""

    def __init__(self):
        self.proc = None
        self.address = None

    def start(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")
        return self

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(5)


class Watcher:
    """tray_watcher.py in a process of its own: registers as the watcher and reports what happens."""

    def __init__(self, bus):
        self.bus = bus
        self.lines = []
        self.lock = threading.Lock()
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([sys.executable, str(HERE / "tray_watcher.py"), self.bus.address],
                                     stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait("ready", timeout=10)
        return self

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.lines.append(json.loads(line))

    def events(self, kind):
        with self.lock:
            return [e for e in self.lines if e["event"] == kind]

    def wait(self, kind, count=1, timeout=10):
        return wait_for(lambda: len(self.events(kind)) >= count and self.events(kind), timeout,
                        what=f"{count} watcher event(s) {kind}")[count - 1]

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait(5)


class TrayClient:
    """Reads and drives one registered item, as a tray host does, over the same bus."""

    ITEM = "org.kde.StatusNotifierItem"
    MENU = "com.canonical.dbusmenu"

    def __init__(self, address, service):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self.Gio, self.GLib = Gio, GLib
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.service = service

    def call(self, path, interface, method, args=None, reply=None):
        GLib = self.GLib
        result = self.connection.call_sync(self.service, path, interface, method, args,
                                           GLib.VariantType(reply) if reply else None, 0, 5000, None)
        return result.unpack() if result is not None else None

    def props(self):
        return self.call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                         self.GLib.Variant("(s)", (self.ITEM,)), "(a{sv})")[0]

    def layout(self):
        revision, root = self.call("/MenuBar", self.MENU, "GetLayout", self.GLib.Variant("(iias)", (0, -1, [])),
                                   "(u(ia{sv}av))")
        return root

    def menu_ids(self):
        """label -> dbusmenu id, over the whole tree."""
        out = {}

        def walk(node):
            node_id, props, children = node
            if "label" in props:
                out[props["label"]] = node_id
            for child in children:
                walk(child)

        walk(self.layout())
        return out

    def click(self, item_id):
        self.call("/MenuBar", self.MENU, "Event",
                  self.GLib.Variant("(isvu)", (item_id, "clicked", self.GLib.Variant("s", ""), 0)))

    def activate(self, x=10, y=20):
        self.call("/StatusNotifierItem", self.ITEM, "Activate", self.GLib.Variant("(ii)", (x, y)))
