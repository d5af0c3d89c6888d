# A stand-in for the RemoteDesktop interface of xdg-desktop-portal, run on a
# private session bus by the tests: it grants every request at once (or, with
# --refuse, turns down the start as a user would) and prints each call on
# standard output: "CreateSession", "SelectDevices <types> <persist_mode>
# <restore_token>", "Start", "key <keysym> <state>". Each start hands out a new
# restore token, "jeton-<n>". Run with Debian's /usr/bin/python3.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
refuse = "--refuse" in sys.argv
starts = 0


def out(line):
    print(line, flush=True)


def caller(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def respond(self, sender, options, results, response=0):
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (caller(sender), options["handle_token"])
        request = Request(bus, path)

        def answer():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.idle_add(answer)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.portal.RemoteDesktop", in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        out("CreateSession")
        session = "/org/freedesktop/portal/desktop/session/%s/%s" % (caller(sender), options["session_handle_token"])
        return self.respond(sender, options, {"session_handle": dbus.String(session)})

    @dbus.service.method("org.freedesktop.portal.RemoteDesktop", in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectDevices(self, session, options, sender=None):
        out("SelectDevices %d %d %s" % (options.get("types", 0), options.get("persist_mode", 0),
                                        options.get("restore_token", "-")))
        return self.respond(sender, options, {})

    @dbus.service.method("org.freedesktop.portal.RemoteDesktop", in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session, parent, options, sender=None):
        global starts
        out("Start")
        if refuse:
            return self.respond(sender, options, {}, response=1)
        starts += 1
        return self.respond(sender, options, {"devices": dbus.UInt32(1),
                                              "restore_token": dbus.String("jeton-%d" % starts)})

    @dbus.service.method("org.freedesktop.portal.RemoteDesktop", in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session, options, keysym, state):
        out("key %d %d" % (keysym, state))

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == "org.freedesktop.portal.RemoteDesktop" and name == "version":
            return dbus.UInt32(2)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")


portal = Portal(bus, "/org/freedesktop/portal/desktop")
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
out("ready")
GLib.MainLoop().run()
