"""Alt+Space on a Wayland session, through the desktop's GlobalShortcuts
portal: the real portal frontend (xdg-desktop-portal) on the display's
session bus, with a scripted desktop backend behind it (portal/)."""

import json
import os
import tempfile
import uuid
from pathlib import Path

from harness import HarnessError, MirovaneTestCase, Process, binary, run, wait_until

HERE = Path(__file__).resolve().parent
BACKEND = HERE / "portal" / "shortcuts_backend.py"
FRONTEND = Path("/usr/libexec/xdg-desktop-portal")
DESKTOP = "mirovanetest"
BACKEND_NAME = f"org.freedesktop.impl.portal.desktop.{DESKTOP}"
APP_ID = "app.mirovane.mirovane"
SETUP_FAILURE = "Failed to setup app: error encountered during setup hook: Unable to register hotkey:"
WAYLAND = {"XDG_SESSION_TYPE": "wayland"}
SHORTCUT = "Alt+Space"
WAIT = 10


def toggle_action(env):
    """The app's toggle action, as a desktop's own key binding calls it."""
    run(["gapplication", "action", APP_ID, "toggle"], env)


def gdbus(env, *args, check=True) -> str:
    return run(["gdbus", "call", "--session", *args], env, timeout=WAIT, check=check).stdout.strip()


class ShortcutsPortal:
    """The portal frontend with the test backend; `bind` tells the backend
    how to answer BindShortcuts: ok, decline, refuse or no-trigger."""

    def __init__(self, display, bind="ok", create="ok", interfaces="org.freedesktop.impl.portal.GlobalShortcuts;"):
        self.display = display
        self.env = display.env
        workdir = Path(tempfile.mkdtemp(prefix="portal-", dir=display.tmp))
        portals = workdir / "portals"
        portals.mkdir()
        (portals / f"{DESKTOP}.portal").write_text(
            f"[portal]\nDBusName={BACKEND_NAME}\n"
            f"Interfaces={interfaces}\n"
            f"UseIn={DESKTOP}\n")
        # Debian's python3-gi is for its own interpreter, whatever comes first on PATH.
        self.record = workdir / "recorded.json"
        self.backend = Process(["/usr/bin/python3", BACKEND, BACKEND_NAME, self.record, f"--bind={bind}", f"--create={create}"],
                               env=self.env,
                               workdir=workdir, name="shortcuts-backend")
        wait_until(lambda: self._owned(BACKEND_NAME, self.backend), WAIT, what="the test backend on the bus")
        self.frontend = Process([FRONTEND, "-r"], env={**self.env, "XDG_DESKTOP_PORTAL_DIR": str(portals),
                                                       "XDG_CURRENT_DESKTOP": DESKTOP},
                                workdir=workdir, name="xdg-desktop-portal")
        wait_until(lambda: self._owned("org.freedesktop.portal.Desktop", self.frontend), WAIT,
                   what="the portal frontend on the bus")

    def _owned(self, name, process) -> bool:
        if not process.alive():
            raise HarnessError(f"{process.name} exited: {process.stderr_text()}")
        return gdbus(self.env, "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                     "-m", "org.freedesktop.DBus.NameHasOwner", name) == "(true,)"

    def _control(self, method, *args) -> str:
        return gdbus(self.env, "-d", BACKEND_NAME, "-o", "/test", "-m", f"test.Control.{method}", *args)

    def recorded(self) -> list[dict]:
        try:
            return json.loads(self.record.read_text())
        except FileNotFoundError:
            return []

    def calls(self, name) -> list[dict]:
        return [c for c in self.recorded() if c["call"] == name]

    def activate(self, token=""):
        self._control("Activate", SHORTCUT, token)

    def deactivate(self):
        self._control("Deactivate", SHORTCUT)

    def press(self):
        self.activate()
        self.deactivate()

    def stop(self):
        self.frontend.stop()
        self.backend.stop()


class AppScope:
    """Starts the app the way desktops launch applications: in a cgroup named
    like a systemd app scope, from which the portal learns the app's id."""

    def __init__(self):
        self.root = None
        for line in Path("/proc/mounts").read_text().splitlines():
            fields = line.split()
            if fields[2] == "cgroup2" and os.access(fields[1], os.W_OK):
                self.root = Path(fields[1])
                break
        if self.root is None:
            raise HarnessError("no writable cgroup2 hierarchy to launch the app in an app scope")
        self.top = self.root / f"mirovane-e2e-{uuid.uuid4().hex[:8]}.slice"
        self.leaf = self.top / "user@0.service" / "app.slice" / f"app-{DESKTOP}-{APP_ID}-{os.getpid()}.scope"
        self.leaf.mkdir(parents=True)

    def launcher(self) -> tuple[str, list[str]]:
        """binary_path and args for App: a shell that joins the scope, then execs the app."""
        return "/bin/sh", ["-c", f'echo $$ > "{self.leaf}/cgroup.procs" && exec "$0"', str(binary())]

    def remove(self):
        # A cgroup goes once its processes have: the app's group is gone by now.
        def removed():
            for path in (self.leaf, self.leaf.parent, self.leaf.parent.parent, self.top):
                try:
                    path.rmdir()
                except FileNotFoundError:
                    pass
                except OSError:
                    return False
            return True
        wait_until(removed, WAIT, what="the app scope to empty")


class PortalToggle(MirovaneTestCase):
    """A Wayland session whose desktop offers GlobalShortcuts."""

    def portal(self, bind="ok") -> ShortcutsPortal:
        portal = ShortcutsPortal(self.display, bind)
        self.addCleanup(portal.stop)
        return portal

    def wait_hidden(self, app):
        wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the main window to be hidden")

    def wait_shown_and_active(self, app):
        wait_until(app.is_viewable, WAIT, what="the main window back on screen")
        wait_until(app.is_active, WAIT, what="the main window to be the active window")

    def test_binds_alt_space_under_the_app_id_and_toggles_both_ways(self):
        portal = self.portal()
        scope = AppScope()
        # Cleanups run last first: the scope goes after the app.
        self.addCleanup(scope.remove)
        launcher, args = scope.launcher()
        both = self.start_session(*args, env=WAYLAND, binary_path=launcher)
        app, session = both.app, both.session
        wait_until(lambda: portal.calls("BindShortcuts"), WAIT, what="the app to bind its shortcut")

        [created] = portal.calls("CreateSession")
        self.assertEqual(created["app_id"], APP_ID)
        [bound] = portal.calls("BindShortcuts")
        self.assertEqual(bound["session"], created["session"])
        self.assertEqual(bound["shortcuts"], [[SHORTCUT, {"description": "Mirovane 창 보이기·숨기기",
                                                          "preferred_trigger": "ALT+space"}]])

        wait_until(app.is_active, WAIT, what="the main window to take focus")
        field = session.wait_for("input[type=text]")
        field.click()
        field.send_keys("포털로 숨겨도 남는 글")
        session.execute_sync("window.__portalMarker = 'same page'")

        # The keys themselves reach the focused app, not a grab of its own:
        # only the portal's activation toggles.
        self.display.key("alt+space")
        self.assertTrue(app.is_viewable())

        for _ in range(2):
            portal.activate()
            self.wait_hidden(app)
            # A release changes nothing.
            portal.deactivate()
            portal.activate()
            self.wait_shown_and_active(app)
            portal.deactivate()
            self.assertTrue(app.is_viewable())
        self.assertEqual(session.find("input[type=text]").property("value"), "포털로 숨겨도 남는 글")
        self.assertEqual(session.execute_sync("return window.__portalMarker"), "same page")
        # A press that carries an activation token toggles just the same.
        portal.activate(token="token-from-the-compositor")
        self.wait_hidden(app)
        portal.deactivate()
        portal.activate(token="token-from-the-compositor")
        self.wait_shown_and_active(app)

    def test_session_is_closed_when_the_app_ends(self):
        portal = self.portal()
        app = self.start_app(env=WAYLAND)
        wait_until(lambda: portal.calls("BindShortcuts"), WAIT, what="the app to bind its shortcut")
        [created] = portal.calls("CreateSession")
        app.close()
        self.assertEqual(app.wait_exit(WAIT), 0)
        wait_until(lambda: portal.calls("Close"), WAIT, what="the session to be closed")
        self.assertEqual([c["session"] for c in portal.calls("Close")], [created["session"]])

    def test_a_bind_the_user_does_not_grant_ends_start_up(self):
        for bind, reason in (("decline", "the user declined it"),
                             ("no-trigger", "the portal bound no key to it")):
            with self.subTest(bind=bind):
                portal = ShortcutsPortal(self.display, bind)
                try:
                    app = self.start_app(env=WAYLAND, wait=False)
                    status = app.wait_exit(30)
                    self.assertEqual(status, 101, app.stderr_text())
                    self.assertIn(f"{SETUP_FAILURE} BindShortcuts failed for Space ({reason})", app.stderr_text())
                    self.assertEqual(len(portal.calls("BindShortcuts")), 1)
                finally:
                    portal.stop()


class BrokenPortal(MirovaneTestCase):
    """A portal that cannot serve counts as none: the app starts, grabs
    Alt+Space on the X server (XWayland on a real desktop), and says in one
    line how to bind its toggle action on this desktop."""

    def test_starts_with_the_grab_and_one_hint(self):
        cases = {
            "backend fails the session": dict(create="refuse"),
            "backend fails the bind": dict(bind="refuse"),
            "session request unanswered": dict(create="silent"),
            "frontend without GlobalShortcuts": dict(interfaces="org.freedesktop.impl.portal.Inhibit;"),
        }
        for name, portal_args in cases.items():
            with self.subTest(name):
                portal = ShortcutsPortal(self.display, **portal_args)
                app = None
                try:
                    app = self.start_app(env={**WAYLAND, "XDG_CURRENT_DESKTOP": "GNOME"})
                    wait_until(app.is_active, 30, what="the main window to take focus")
                    hints = lambda: [line for line in app.stderr_text().splitlines()  # noqa: E731
                                     if "gapplication action app.mirovane.mirovane toggle" in line]
                    wait_until(hints, WAIT, what="the hint to bind the toggle action")
                    [hint] = hints()
                    self.assertTrue(hint.startswith("Alt+Space reaches Mirovane only while one of its windows "
                                                    "has the focus ("), hint)
                    self.assertIn("GNOME: Settings > Keyboard", hint)
                    self.assertNotIn("Unable to register hotkey", app.stderr_text())
                    # The grab on the X server toggles.
                    self.display.key("alt+space")
                    wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the main window to be hidden")
                    self.display.key("alt+space")
                    wait_until(app.is_viewable, WAIT, what="the main window back on screen")
                    toggle_action(self.display.env)
                    wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the action to hide it")
                    self.assertTrue(app.alive())
                    # A session the portal opened before it failed is closed.
                    opened = portal.calls("CreateSession") if portal_args.get("bind") else []
                    if opened:
                        wait_until(lambda: portal.calls("Close"), WAIT, what="the session to be closed")
                finally:
                    if app:
                        app.stop()
                    portal.stop()


class WaylandWithoutPortal(MirovaneTestCase):
    """A Wayland session whose portal has no GlobalShortcuts (GNOME before
    48, wlroots desktops): the app still starts and grabs on XWayland."""

    def test_starts_and_toggles_while_its_window_has_the_focus(self):
        # No frontend of ours: the bus starts the system's own portal, which
        # here has no GlobalShortcuts backend.
        app = self.start_app(env=WAYLAND)
        wait_until(app.is_active, 30, what="the main window to take focus")
        self.display.key("alt+space")
        wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the main window to be hidden")
        self.display.key("alt+space")
        wait_until(app.is_viewable, WAIT, what="the main window back on screen")
        self.assertTrue(app.alive())
        # One line: how to bind the toggle action where there is no portal.
        hints = [line for line in app.stderr_text().splitlines() if "gapplication action" in line]
        self.assertEqual(len(hints), 1, app.stderr_text())
        self.assertIn("(this desktop offers no shortcut portal)", hints[0])
