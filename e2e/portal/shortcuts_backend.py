#!/usr/bin/python3
"""A desktop's GlobalShortcuts portal backend, for tests: the real portal
frontend (xdg-desktop-portal) forwards the application's requests here.

It records every request, answers them as told, and emits activations on
request. Run with Debian's /usr/bin/python3, which has python3-gi.

    shortcuts_backend.py BUS_NAME RECORD_FILE [--bind=ok|decline|refuse|no-trigger]
                         [--create=ok|refuse|silent]

--create tells how to answer CreateSession: as asked (ok), with a failure
(refuse: response 2, as a desktop backend that has crashed), or not at all
(silent).

RECORD_FILE is rewritten after every request with all requests so far, as
a JSON list. Control, on the same bus under BUS_NAME at /test (interface
test.Control):
    Activate(s id, s token)  Activated for the last session ("" = no token)
    Deactivate(s id)         Deactivated for the last session
"""

import json
import os
import sys
import time

from gi.repository import Gio, GLib

IMPL_XML = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

SESSION_XML = """
<node>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

CONTROL_XML = """
<node>
  <interface name="test.Control">
    <method name="Activate">
      <arg type="s" name="id" direction="in"/>
      <arg type="s" name="token" direction="in"/>
    </method>
    <method name="Deactivate"><arg type="s" name="id" direction="in"/></method>
  </interface>
</node>
"""

PATH = "/org/freedesktop/portal/desktop"
# A request's response codes other than success, by the bind mode that gives them.
REFUSALS = {"decline": 1, "refuse": 2}


def reply(invocation, response: int, shortcuts=None):
    """A request's (response, results) answer, with its shortcuts if given."""
    results = {} if shortcuts is None else {"shortcuts": GLib.Variant("a(sa{sv})", shortcuts)}
    invocation.return_value(GLib.Variant("(ua{sv})", (response, results)))


class Backend:
    def __init__(self, bus_name: str, record_file: str, bind_mode: str, create_mode: str = "ok"):
        self.create_mode = create_mode
        self.unanswered = []  # kept, so that silence is not an error reply
        self.bus_name = bus_name
        self.record_file = record_file
        self.bind_mode = bind_mode
        self.recorded = []
        self.sessions = {}  # path -> registration id
        self.last_session = None
        self.bus = None

    def record(self, call, **fields):
        self.recorded.append({"call": call, **fields})
        partial = self.record_file + ".part"
        with open(partial, "w") as out:
            json.dump(self.recorded, out, ensure_ascii=False)
        os.replace(partial, self.record_file)

    # -- the portal's backend interface

    def impl_call(self, conn, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if method == "CreateSession":
            handle, session, app_id, options = args
            self.record("CreateSession", app_id=app_id, session=session)
            if self.create_mode == "refuse":
                reply(invocation, 2)
                return
            if self.create_mode == "silent":
                self.unanswered.append(invocation)
                return
            node = Gio.DBusNodeInfo.new_for_xml(SESSION_XML)
            self.sessions[session] = conn.register_object(session, node.interfaces[0], self.session_call,
                                                          self.get_version, None)
            self.last_session = session
            # The frontend passes on the shortcuts that the desktop already
            # holds for the application: none yet.
            reply(invocation, 0, [])
        elif method == "BindShortcuts":
            handle, session, shortcuts, parent, options = args
            self.record("BindShortcuts", session=session, parent_window=parent,
                        shortcuts=[[sid, {k: v for k, v in props.items()}] for sid, props in shortcuts])
            if self.bind_mode in REFUSALS:
                reply(invocation, REFUSALS[self.bind_mode])
                return
            bound = []
            for sid, props in shortcuts:
                trigger = "" if self.bind_mode == "no-trigger" else props.get("preferred_trigger", "")
                bound.append((sid, {"description": GLib.Variant("s", props.get("description", "")),
                                    "trigger_description": GLib.Variant("s", trigger)}))
            reply(invocation, 0, bound)
        elif method == "ListShortcuts":
            reply(invocation, 0, [])
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def session_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "Close":
            self.record("Close", session=path)
            registration = self.sessions.pop(path, None)
            if registration is not None:
                conn.unregister_object(registration)
        invocation.return_value(None)

    def get_version(self, conn, sender, path, iface, prop):
        return GLib.Variant("u", 1)

    # -- the test's control

    def control_call(self, conn, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if self.last_session is None:
            invocation.return_dbus_error("test.Error.NoSession", "no session yet")
            return
        options = {}
        if method == "Activate" and args[1]:
            options["activation_token"] = GLib.Variant("s", args[1])
        signal = "Activated" if method == "Activate" else "Deactivated"
        conn.emit_signal(None, PATH, "org.freedesktop.impl.portal.GlobalShortcuts", signal,
                         GLib.Variant("(osta{sv})", (self.last_session, args[0], int(time.time() * 1000), options)))
        invocation.return_value(None)

    def run(self):
        loop = GLib.MainLoop()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        impl = Gio.DBusNodeInfo.new_for_xml(IMPL_XML).interfaces[0]
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0]
        self.bus.register_object(PATH, impl, self.impl_call, self.get_version, None)
        self.bus.register_object("/test", control, self.control_call, None, None)

        def lost(*_):
            print("lost the bus name", file=sys.stderr, flush=True)
            loop.quit()
        Gio.bus_own_name_on_connection(self.bus, self.bus_name, Gio.BusNameOwnerFlags.NONE, None, lost)
        loop.run()


def main():
    bus_name, record_file = sys.argv[1:3]
    mode, create = "ok", "ok"
    for arg in sys.argv[3:]:
        if arg.startswith("--bind="):
            mode = arg.split("=", 1)[1]
        elif arg.startswith("--create="):
            create = arg.split("=", 1)[1]
    Backend(bus_name, record_file, mode, create).run()


if __name__ == "__main__":
    main()
