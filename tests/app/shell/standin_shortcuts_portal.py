#!/usr/bin/python3
"""A stand-in for the desktop's global-shortcut portal on a private session bus.

Owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.GlobalShortcuts
the way xdg-desktop-portal does: CreateSession and BindShortcuts answer with a
Request object whose Response signal follows. The test drives it through
org.tessary.test.StandInPortal: Press/Release emit Activated/Deactivated with the
given time stamp, ChangeTrigger emits ShortcutsChanged, Binds returns what was bound.

Usage: standin_shortcuts_portal.py accept|refuse|missing   (missing: no GlobalShortcuts interface)
Prints "ready" once the name is owned.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
CONTROL = "org.tessary.test.StandInPortal"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


def sender_path(sender):
    return sender[1:].replace(".", "_")


class Portal(dbus.service.Object):
    def __init__(self, bus, mode):
        super().__init__(bus, PATH)
        self.bus = bus
        self.mode = mode
        self.session = ""
        self.binds = []

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if self.mode != "missing" and interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    def answer(self, sender, options, response, results):
        path = "%s/request/%s/%s" % (PATH, sender_path(sender), options.get("handle_token", "t"))
        request = Request(self.bus, path)

        def respond():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        if self.mode == "missing":
            raise dbus.exceptions.DBusException("unknown method", name="org.freedesktop.DBus.Error.UnknownMethod")
        self.session = "%s/session/%s/%s" % (PATH, sender_path(sender), options.get("session_handle_token", "s"))
        return self.answer(sender, options, 0, {"session_handle": dbus.String(self.session)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        self.binds.append([[str(i), {str(k): str(v) for k, v in p.items()}] for i, p in shortcuts])
        if self.mode == "refuse":
            return self.answer(sender, options, 1, {})
        bound = [(i, {"description": p.get("description", ""),
                      "trigger_description": dbus.String(p.get("preferred_trigger", ""))}) for i, p in shortcuts]
        return self.answer(sender, options, 0, {"shortcuts": dbus.Array(bound, signature="(sa{sv})")})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session, shortcuts):
        pass

    @dbus.service.method(CONTROL, in_signature="st")
    def Press(self, shortcut_id, timestamp):
        self.Activated(dbus.ObjectPath(self.session), shortcut_id, timestamp, dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(CONTROL, in_signature="st")
    def Release(self, shortcut_id, timestamp):
        self.Deactivated(dbus.ObjectPath(self.session), shortcut_id, timestamp, dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(CONTROL, in_signature="s")
    def ChangeTrigger(self, trigger):
        changed = [("dictate", {"description": "Dicter", "trigger_description": dbus.String(trigger)})]
        self.ShortcutsChanged(dbus.ObjectPath(self.session), dbus.Array(changed, signature="(sa{sv})"))

    @dbus.service.method(CONTROL, out_signature="s")
    def Binds(self):
        return json.dumps(self.binds)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    portal = Portal(bus, sys.argv[1] if len(sys.argv) > 1 else "accept")
    print("ready", flush=True)
    loop = GLib.MainLoop()
    # Ends with the test: its stdin closes.
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *args: loop.quit() or False)
    loop.run()
    del name, portal


if __name__ == "__main__":
    main()
