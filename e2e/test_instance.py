"""One application per session: a second launch brings the running window
back and ends with status 0; the desktop's toggle action on the session bus."""

import ctypes
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import other_user
from harness import MirovaneTestCase, binary, run, wait_until
from xlib import ClientMessage, XClientMessageEvent, XConnection

APP_ID = "app.mirovane.mirovane"
TOGGLE = "alt+space"
WAIT = 10
# A launch that only hands over ends long before a window could appear.
HAND_OVER_S = 3
TEXT = "두 번째 실행 second launch"


def exported_actions(env) -> list[str] | None:
    """The actions the application exports on the session bus, or None."""
    out = run(["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", "/" + APP_ID.replace(".", "/"),
               "--method", "org.gtk.Actions.List"], env=env, check=False)
    if out.returncode != 0:
        return None
    return re.findall(r"'([^']*)'", out.stdout)


class SecondLaunch(MirovaneTestCase):
    """The running app on the session bus; launches hand over to it."""

    env: dict | None = None  # what both launches run with

    def start_first(self):
        both = self.start_session(env=self.env)
        app, session = both.app, both.session
        wait_until(app.is_viewable, WAIT, what="the main window on screen")
        wait_until(app.is_active, WAIT, what="the main window to take focus")
        field = session.wait_for("input[type=text]")
        field.click()
        field.send_keys(TEXT)
        session.execute_sync("window.__launchMarker = 'same page'")
        return app, session

    def launch_again(self):
        """A second launch: ends with status 0 at once and shows no window."""
        second = self.start_app(env=self.env, wait=False)
        status = second.wait_exit(HAND_OVER_S)
        self.assertEqual(status, 0, second.stderr_text())
        # Nothing is wrong: nothing to say.
        self.assertEqual(second.stderr_text(), "")
        return second

    def wait_shown_and_active(self, app):
        wait_until(lambda: app.is_viewable() and "_NET_WM_STATE_HIDDEN" not in app.wm_state(), WAIT,
                   what="the main window back on screen")
        wait_until(app.is_active, WAIT, what="the main window to be the active window")

    def test_brings_the_window_back_from_every_state(self):
        app, session = self.start_first()

        def hidden():
            self.display.key(TOGGLE)
            wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the window to be hidden")

        def minimised():
            self.display.windowminimize(app.window)
            wait_until(lambda: "_NET_WM_STATE_HIDDEN" in app.wm_state(), WAIT, what="the window to be minimised")

        def behind_another_client():
            self.start_xterm()
            self.assertFalse(app.is_active())

        def shown():
            self.assertTrue(app.is_viewable())

        windows = self.display.search("^Mirovane$", visible=False)
        for name, make in [("shown and focused", shown), ("hidden with Alt+Space", hidden),
                           ("minimised", minimised), ("behind another client", behind_another_client)]:
            with self.subTest(state=name):
                make()
                self.launch_again()
                self.wait_shown_and_active(app)
                self.assertTrue(app.alive())
                self.assertEqual(self.display.search("^Mirovane$", visible=False), windows,
                                 "a launch that hands over opens no window")
        self.assertEqual(session.find("input[type=text]").property("value"), TEXT)
        self.assertEqual(session.execute_sync("return window.__launchMarker"), "same page")
        # The hot-key still toggles, and the keyboard reaches the page.
        self.display.key(TOGGLE)
        wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the window to be hidden")
        self.display.key(TOGGLE)
        self.wait_shown_and_active(app)
        self.display.type("!")
        wait_until(lambda: session.find("input[type=text]").property("value") == TEXT + "!", WAIT,
                   what="typed keys to reach the page's field")

    def test_a_launch_after_the_app_ended_starts_a_new_one(self):
        first = self.start_app(env=self.env)
        first.close()
        self.assertEqual(first.wait_exit(WAIT), 0, first.stderr_text())
        again = self.start_app(env=self.env)
        wait_until(again.is_viewable, WAIT, what="the new main window on screen")
        self.assertTrue(again.alive())


class SecondLaunchWithoutASessionBus(SecondLaunch):
    """No bus answers: the launches meet through an X selection instead."""

    # No address, none in the runtime folder, and no dbus-launch on PATH that
    # GLib could start a bus with.
    env = {"DBUS_SESSION_BUS_ADDRESS": None, "PATH": "/nonexistent"}

    def test_the_app_starts_and_offers_no_bus_action(self):
        app = self.start_app(env=self.env)
        wait_until(app.is_viewable, WAIT, what="the main window on screen")
        # The harness's own bus is there, but the app never reached it.
        self.assertIsNone(exported_actions(self.display.env))


# An X client that takes the application's single-instance selection and
# keeps it (it answers nothing).
SELECTION_SQUATTER = """
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(sys.argv[1].encode())
w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0)
sel = x.XInternAtom(d, sys.argv[2].encode(), 0)
x.XSetSelectionOwner(d, sel, w, 0)
x.XSync(d, 0)
print("owned" if x.XGetSelectionOwner(d, sel) == w else "refused", flush=True)
time.sleep(3600)
"""


class AnotherUsersClaim(MirovaneTestCase):
    """Another user's X client holds the claim first: the app starts on its
    own rather than hand over to it, and says so once."""

    env = SecondLaunchWithoutASessionBus.env

    def test_a_claim_of_another_user_is_not_handed_over_to(self):
        workdir = tempfile.mkdtemp(dir=self.display.tmp)
        os.chmod(workdir, 0o755)
        squatter = other_user.start(["/usr/bin/python3", "-c", SELECTION_SQUATTER, self.display.name,
                                     "_SHELL_INSTANCE_" + APP_ID],
                                    {"PATH": "/usr/bin:/bin"}, Path(workdir), "squatter")
        self.addCleanup(squatter.stop)
        said = lambda: squatter.stdout_path.read_text()
        wait_until(lambda: "owned" in said() or not squatter.alive(), WAIT,
                   what="the other user's client to own the selection")
        self.assertIn("owned", said(), squatter.stderr_text())
        app = self.start_app(env=self.env)
        wait_until(app.is_viewable, WAIT, what="the main window on screen")
        notes = [line for line in app.stderr_text().splitlines() if "single-instance claim" in line]
        self.assertEqual(len(notes), 1, app.stderr_text())
        self.assertRegex(notes[0], rf"on the X display is held by a process of user {other_user.ensure().pw_uid} "
                         r"\(pid \d+\) rather than by this user; starting on its own")
        app.close()
        self.assertEqual(app.wait_exit(WAIT), 0, app.stderr_text())


class PrivateBus(MirovaneTestCase):
    """No session bus, but a bus daemon to start: the app runs its own."""

    def test_the_private_bus_keeps_its_messages_to_itself(self):
        # Without the right to raise its descriptor limit, the bus complains.
        env = {"DBUS_SESSION_BUS_ADDRESS": None}
        if os.geteuid() == 0:
            app = self.start_app("--bounding-set", "-sys_resource", "--inh-caps", "-sys_resource",
                                 str(binary()), env=env, binary_path="/usr/bin/setpriv")
        else:
            app = self.start_app(env=env)
        wait_until(app.is_viewable, WAIT, what="the main window on screen")
        self.assertTrue(any(b"dbus-daemon" in open(f"/proc/{p}/cmdline", "rb").read()
                            for p in app.pids() if os.path.exists(f"/proc/{p}")), "no private bus")
        app.close()
        self.assertEqual(app.wait_exit(WAIT), 0, app.stderr_text())
        self.assertNotIn("dbus-daemon", app.stderr_text())
        self.assertNotIn("fd limit", app.stderr_text())


class ToggleAction(MirovaneTestCase):
    """`gapplication action ... toggle`, as a desktop's key binding runs it."""

    def action(self, *args):
        return run(["gapplication", "action", APP_ID, *args], env=self.display.env, check=False)

    def test_toggle_hides_and_shows_the_window(self):
        both = self.start_session()
        app, session = both.app, both.session
        wait_until(app.is_active, WAIT, what="the main window to take focus")
        session.execute_sync("window.__actionMarker = 'same page'")
        self.assertEqual(exported_actions(self.display.env), ["toggle"])

        for _ in range(2):
            self.assertEqual(self.action("toggle").returncode, 0)
            wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the window to be hidden")
            self.assertEqual(self.action("toggle").returncode, 0)
            wait_until(app.is_viewable, WAIT, what="the window back on screen")
            wait_until(app.is_active, WAIT, what="the window to be active")
        self.assertEqual(session.execute_sync("return window.__actionMarker"), "same page")

    def test_unknown_actions_and_arguments_change_nothing(self):
        app = self.start_app()
        wait_until(app.is_active, WAIT, what="the main window to take focus")
        for args in [("quit",), ("toggle", "'an argument'")]:
            with self.subTest(args=args):
                self.action(*args)
                # Had the wrong call toggled, this one would bring the window back.
                self.assertEqual(self.action("toggle").returncode, 0)
                wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the window to be hidden")
                self.assertEqual(self.action("toggle").returncode, 0)
                wait_until(app.is_viewable, WAIT, what="the window back on screen")
                self.assertTrue(app.alive())


# A flood: requests are handled in a bounded time each, and an end signal
# sent in the middle of one ends the app at once. Generous limits for a
# loaded machine; the figures are printed.
REOPEN_FLOOD = 200_000
TOGGLE_FLOOD = 10_000
FLOOD_LIMIT_S = 120
END_LIMIT_S = 10

# Sends the toggle actions without waiting for answers.
TOGGLE_SENDER = """
import sys
from gi.repository import Gio, GLib
app_id, count = sys.argv[1], int(sys.argv[2])
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
path = "/" + app_id.replace(".", "/")
for _ in range(count):
    m = Gio.DBusMessage.new_method_call(app_id, path, "org.gtk.Actions", "Activate")
    m.set_body(GLib.Variant("(sava{sv})", ("toggle", [], {})))
    m.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
    bus.send_message(m, Gio.DBusSendMessageFlags.NONE)
bus.flush_sync(None)
"""


def cpu_ticks(pid: int) -> int:
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class Floods(MirovaneTestCase):
    def selection_owner(self, x: XConnection) -> int:
        x.x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        return x.x.XGetSelectionOwner(x.dpy, x.atom("_SHELL_INSTANCE_" + APP_ID))

    def flood_reopens(self, app):
        with XConnection(self.display.name) as x:
            owner = wait_until(lambda: self.selection_owner(x), WAIT, what="the instance's claim")
            ev = XClientMessageEvent(type=ClientMessage, window=owner,
                                     message_type=x.atom("_SHELL_INSTANCE_REOPEN"), format=32)
            for _ in range(REOPEN_FLOOD):
                x.x.XSendEvent(x.dpy, owner, 0, 0, ctypes.byref(ev))
            x.x.XSync(x.dpy, 0)

    def flood_toggles(self, app):
        wait_until(lambda: exported_actions(self.display.env) == ["toggle"], WAIT,
                   what="the toggle action on the bus")
        subprocess.run(["/usr/bin/python3", "-c", TOGGLE_SENDER, APP_ID, str(TOGGLE_FLOOD)],
                       env=self.display.env, check=True, capture_output=True, timeout=FLOOD_LIMIT_S)

    def settled(self, app, since: float) -> float:
        """Waits until the app has used no processor time for half a second;
        how long after `since` it last did."""
        last = [cpu_ticks(app.pid), time.monotonic()]

        def quiet():
            now = cpu_ticks(app.pid)
            if now != last[0]:
                last[:] = [now, time.monotonic()]
            return time.monotonic() - last[1] > 0.5
        wait_until(quiet, FLOOD_LIMIT_S, interval=0.05, what="the app to go idle after the flood")
        return last[1] - since

    def flood_then_end(self, what: str, count: int, flood, env=None):
        for end_during in (False, True):
            with self.subTest(end_during_the_flood=end_during):
                app = self.start_app(env=env)
                try:
                    start = time.monotonic()
                    flood(app)
                    if not end_during:
                        print(f"\n  {count} {what}: handled in {self.settled(app, start):.2f} s")
                        self.assertTrue(app.alive())
                    start = time.monotonic()
                    os.kill(app.pid, signal.SIGTERM)
                    self.assertEqual(app.wait_exit(END_LIMIT_S), 0, app.stderr_text())
                    if end_during:
                        print(f"\n  SIGTERM after {count} {what}: ended in {time.monotonic() - start:.2f} s")
                finally:
                    app.stop()

    def test_reopen_messages_cost_little_each_and_an_end_goes_first(self):
        self.flood_then_end("reopen messages", REOPEN_FLOOD, self.flood_reopens,
                            env=SecondLaunchWithoutASessionBus.env)

    def test_toggle_actions_cost_little_each_and_an_end_goes_first(self):
        self.flood_then_end("toggle actions", TOGGLE_FLOOD, self.flood_toggles)


if __name__ == "__main__":
    unittest.main()
