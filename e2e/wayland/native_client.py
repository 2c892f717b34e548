"""A native Wayland client: a GTK 3 window with a text field that prints
"focus in" and "focus out" as the compositor activates and deactivates it,
and whatever is typed into its field as "typed <text>"."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1] if len(sys.argv) > 1 else "native-client")
window.set_default_size(900, 700)
field = Gtk.Entry()
window.add(field)
window.connect("notify::is-active", lambda w, _: print("focus in" if w.is_active() else "focus out", flush=True))
field.connect("changed", lambda f: print("typed " + f.get_text(), flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
