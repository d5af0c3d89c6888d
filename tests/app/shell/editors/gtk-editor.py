# A GTK 3 editor for the focus and paste tests: one entry that prints its
# text after every change ("text …"). Run with Debian's /usr/bin/python3.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

GLib.set_prgname("gtk-editor")
window = Gtk.Window(title="GTK editor")
entry = Gtk.Entry()
window.add(entry)
entry.connect("changed", lambda e: print("text " + e.get_text(), flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
