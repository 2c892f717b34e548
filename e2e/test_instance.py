"""One application per session: a second launch brings the running window
back and ends with status 0; the desktop's toggle action on the session bus."""

import re
import unittest

from harness import MirovaneTestCase, run, wait_until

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


if __name__ == "__main__":
    unittest.main()
