# SPDX-License-Identifier: MIT
"""A StatusNotifierWatcher for tests: takes the watcher's name on the bus given as argument,
accepts registrations, notices items whose bus name goes away, and prints one JSON line per event:
{"event": "ready"}, {"event": "registered", "service": NAME}, {"event": "unregistered", "service": NAME}."""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
</interface></node>"""

items = {}  # service -> bus name to watch


def say(**event):
    print(json.dumps(event), flush=True)


def main():
    connection = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def on_name_owner_changed(_c, _sender, _path, _iface, _signal, params):
        name, _old, new = params.unpack()
        if not new and name in items:
            del items[name]
            say(event="unregistered", service=name)

    connection.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, on_name_owner_changed)

    def on_call(_c, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            items[service] = sender
            say(event="registered", service=service, sender=sender)
        invocation.return_value(None)

    def on_get(_c, _sender, _path, _iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(items))
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    connection.register_object("/StatusNotifierWatcher", info, on_call, on_get, None)
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)),
                                 GLib.VariantType("(u)"), 0, 5000, None)
    if reply.unpack()[0] != 1:
        raise SystemExit("could not own the watcher name")
    say(event="ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
