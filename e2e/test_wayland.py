"""The app on a Wayland desktop: weston, nested in the test's X server,
with XWayland for the app and native Wayland clients beside it.

weston's X11 backend gives the compositor a seat (keyboard and pointer), so
its shell moves the keyboard focus between clients as they map, the way a
desktop does; the headless backend has no seat and so no focus at all. The
app's focus is read from both sides: the X input focus on XWayland (weston's
window manager sets it and _NET_ACTIVE_WINDOW), and the page's own
document.hasFocus(); the native client reports its own activation."""

import copy
import os
import re
import shutil
import tempfile
import unittest
from pathlib import Path

import other_user
from harness import HarnessError, MirovaneTestCase, Process, run, wait_until
from test_portal import ShortcutsPortal, toggle_action

HERE = Path(__file__).resolve().parent
NATIVE_CLIENT = HERE / "wayland" / "native_client.py"
SOCKET = "wayland-mirovane"
WAIT = 10
START = 30


class Weston:
    """weston on `host` (an X display) with XWayland; `display` is a view of
    the same test environment that points X clients at XWayland and Wayland
    clients at weston."""

    def __init__(self, host, size=(1600, 1000)):
        self.workdir = Path(tempfile.mkdtemp(prefix="weston-", dir=host.tmp))
        self.log = self.workdir / "weston.log"
        try:
            self.proc = Process(["weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland",
                                 f"--socket={SOCKET}", f"--width={size[0]}", f"--height={size[1]}",
                                 "--idle-time=0", f"--log={self.log}"],
                                env=host.env, workdir=self.workdir, name="weston")
        except FileNotFoundError:
            raise unittest.SkipTest("weston is not installed") from None

        def xwayland():
            if not self.proc.alive():
                raise HarnessError(f"weston exited: {self.log_text()}")
            found = re.search(r"xserver listening on display (:\d+)", self.log_text())
            return found and found.group(1)
        number = wait_until(xwayland, START, what="weston's XWayland display")
        self.display = copy.copy(host)
        self.display.env = {**host.env, "DISPLAY": number, "WAYLAND_DISPLAY": SOCKET,
                            "XDG_SESSION_TYPE": "wayland"}

    def log_text(self) -> str:
        return self.log.read_text(errors="replace") if self.log.exists() else ""

    def stop(self):
        self.proc.stop()


class Sway:
    """sway on `host` (an X display) with its stock configuration, but for
    focus-follows-mouse, and XWayland, run as the second local user (sway
    refuses to run as root); `display` is a view of the test environment
    pointed at it, as Weston's."""

    def __init__(self, host):
        if shutil.which("sway") is None:
            raise unittest.SkipTest("sway is not installed")
        user = other_user.ensure()
        # The second user's own runtime folder (the host's is root's alone).
        self.runtime = Path(tempfile.mkdtemp(prefix="sway-runtime-"))
        os.chown(self.runtime, user.pw_uid, user.pw_gid)
        workdir = Path(tempfile.mkdtemp(prefix="sway-", dir=host.tmp))
        env = {k: v for k, v in host.env.items() if not k.startswith("XDG_") or k == "XDG_SESSION_TYPE"}
        self.env = {**env, "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "x11",
                    "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        self.proc = other_user.start(["sway"], self.env, workdir, "sway")

        def ipc():
            if not self.proc.alive():
                raise HarnessError(f"sway exited: {self.proc.stderr_text()[-3000:]}")
            found = [f for f in os.listdir(self.runtime) if f.startswith("sway-ipc.")]
            sockets = [f for f in os.listdir(self.runtime) if re.fullmatch(r"wayland-\d+", f)]
            return found and sockets and (found[0], sockets[0])
        sock, wayland = wait_until(ipc, START, what="sway's sockets")
        self.swaysock = str(self.runtime / sock)
        # The tests warp the pointer into sway's window to type on the
        # desktop. With the stock focus-follows-mouse, a warp onto a window
        # that the last toggle moved under the pointer hands it the focus,
        # whenever sway gets round to applying the new layout.
        self.msg("focus_follows_mouse", "no")
        # XWayland's display is what sway gives the programs it starts.
        told = self.runtime / "display"
        self.msg("exec", f"echo $DISPLAY > {told}")
        number = wait_until(lambda: told.exists() and told.read_text().strip(), START, what="sway's XWayland display")
        # XWayland admits its own user only; the tests run as root.
        self.run_as_user(["xhost", "+si:localuser:root"], {"DISPLAY": number})
        self.display = copy.copy(host)
        self.display.env = {**host.env, "DISPLAY": number, "WAYLAND_DISPLAY": str(self.runtime / wayland),
                            "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway"}

    def run_as_user(self, argv, env=None):
        done = other_user.run(argv, {**self.env, **(env or {})})
        if done.returncode != 0:
            raise HarnessError(f"{argv[0]} failed: {done.stderr}")
        return done.stdout

    def msg(self, *args):
        return self.run_as_user(["swaymsg", "-s", self.swaysock, *args])

    def stop(self):
        self.proc.stop()
        shutil.rmtree(self.runtime, ignore_errors=True)


class NativeClient:
    """native_client.py on weston (GDK_BACKEND=wayland)."""

    def __init__(self, display, name="native-client"):
        workdir = Path(tempfile.mkdtemp(prefix="native-", dir=display.tmp))
        # Debian's python3-gi is for its own interpreter, whatever comes first on PATH.
        self.proc = Process(["/usr/bin/python3", NATIVE_CLIENT, name], env={**display.env, "GDK_BACKEND": "wayland"},
                            workdir=workdir, name="native-client")

    def lines(self) -> list[str]:
        if not self.proc.alive():
            raise HarnessError(f"the native client exited: {self.proc.stderr_text()}")
        return self.proc.stdout_path.read_text().splitlines()

    def focused(self) -> bool:
        focus = [line for line in self.lines() if line.startswith("focus ")]
        return bool(focus) and focus[-1] == "focus in"

    def stop(self):
        self.proc.stop()


class WestonToggle(MirovaneTestCase):
    """The window toggled over a native Wayland client that has the focus."""

    window_manager = None  # weston is the window manager
    compositor = Weston

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = cls.display
        cls.nested = cls.compositor(cls.host)
        cls.addClassCleanup(cls.nested.stop)
        cls.display = cls.nested.display

    def x_focus(self) -> str | None:
        out = run(["xdotool", "getwindowfocus"], self.display.env, check=False)
        focus = out.stdout.strip()
        return focus if out.returncode == 0 and focus.isdigit() and int(focus) > 1 else None

    def type_on_desktop(self, text: str):
        # The host has no window manager: its keys go to the window under
        # the pointer, weston's, which hands them to the focused client.
        self.host.xdotool("mousemove", "200", "200")
        self.host.type(text)

    def test_shown_and_focused_over_a_native_client(self):
        # The desktop's two ways to toggle an app that has no key grab of
        # its own on Wayland: the shortcut portal and the desktop action.
        cases = {
            "shortcut portal": True,
            "toggle action": False,
        }
        for name, through_portal in cases.items():
            with self.subTest(name):
                portal = ShortcutsPortal(self.display) if through_portal else None
                both = self.start_session()
                native = None
                try:
                    if portal:
                        wait_until(lambda: portal.calls("BindShortcuts"), WAIT, what="the app to bind its shortcut")

                    def toggle():
                        if portal:
                            portal.press()
                        else:
                            toggle_action(self.display.env)
                    native = self.toggle_over_native_client(both, toggle)
                finally:
                    if native:
                        native.stop()
                    both.stop()
                    if portal:
                        portal.stop()

    def toggle_over_native_client(self, both, toggle) -> NativeClient:
        app, session = both.app, both.session

        def page_focused():
            return session.execute_sync("return document.hasFocus()")

        def app_focused():
            return self.x_focus() == app.window and page_focused()

        wait_until(app.is_viewable, WAIT, what="the main window on screen")
        wait_until(app_focused, WAIT, what="the app to take the focus at start")

        native = NativeClient(self.display)
        wait_until(native.focused, START, what=f"the native client to take the focus: {native.lines()}")
        wait_until(lambda: not page_focused(), WAIT, what="the page to lose the focus")
        self.assertIsNone(self.x_focus(), "no X window may keep the focus while a native client has it")
        self.assertTrue(app.is_viewable(), "the native client only covers the app")
        self.type_on_desktop("native")
        wait_until(lambda: "typed native" in native.lines(), WAIT, what=f"typed keys in the native client: {native.lines()}")

        # On screen, though behind: the toggle hides it and leaves the
        # native client in front with the focus.
        toggle()
        wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the main window to be hidden")
        self.assertTrue(native.focused())

        toggle()
        wait_until(app.is_viewable, WAIT, what="the main window back on screen")
        wait_until(app_focused, WAIT, what="the app to take the focus from the native client")
        wait_until(lambda: not native.focused(), WAIT, what="the native client to lose the focus")
        self.assertEqual(self.display.active_window(), app.window)

        # The keyboard came with the focus: keys typed on the desktop (into
        # weston's window on the host) reach the page.
        field = session.wait_for("input[type=text]")
        field.click()
        self.type_on_desktop("wayland")
        wait_until(lambda: field.property("value") == "wayland", WAIT,
                   what=f"typed keys in the page (field {field.property('value')!r}, native {native.lines()})")
        return native


class SwayToggle(WestonToggle):
    """The same on sway, a wlroots desktop, nested as the second user."""

    compositor = Sway


if __name__ == "__main__":
    unittest.main()
