#!/usr/bin/env python3
"""A small StatusNotifierWatcher that is its own host, for the whole-program tests.

It owns org.kde.StatusNotifierWatcher on the session bus that DBUS_SESSION_BUS_ADDRESS names,
keeps the items that register, drops an item whose owner leaves the bus, and writes one line
per event to its standard output, flushed at once:

  ready
  registered <service> <path> <sender>
  unregistered <service>
  signal <name> <service>          NewIcon, NewTitle, NewToolTip, NewStatus of a kept item

It ends on SIGTERM or SIGINT, releasing its name.
"""

import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


def say(*words):
    print(*words, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = {}  # "service/path" -> (service, match handles)
        bus.add_signal_receiver(self._owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus",
                                "/org/freedesktop/DBus")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its service, or (as some do) only its object path on its connection.
        path = "/StatusNotifierItem"
        if service.startswith("/"):
            service, path = sender, service
        key = service + path
        if key in self.items:
            return
        matches = [self.bus.add_signal_receiver(
            lambda *args, name=name: say("signal", name, service), name, ITEM, service, path)
            for name in ("NewIcon", "NewTitle", "NewToolTip", "NewStatus")]
        self.items[key] = (service, sender, matches)
        say("registered", service, path, sender)
        self.StatusNotifierItemRegistered(key)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostUnregistered(self):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(list(self.items), signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties()

    def _owner_changed(self, name, old, new):
        if new:
            return
        for key, (service, sender, matches) in list(self.items.items()):
            if name in (service, sender):
                for match in matches:
                    match.remove()
                del self.items[key]
                say("unregistered", service)
                self.StatusNotifierItemUnregistered(key)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    loop = GLib.MainLoop()
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, loop.quit)
    # The object is served before the name is taken, so an item never finds the name without it.
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    say("ready")
    watcher.StatusNotifierHostRegistered()
    loop.run()
    del name
    return 0


if __name__ == "__main__":
    sys.exit(main())
