"""The Alt+Space toggle of the main window, driven by real key events."""

import re
import tempfile
import time
import unittest
from pathlib import Path

from harness import (KEY_REPEAT_DELAY, KEY_REPEAT_INTERVAL, HarnessError, MirovaneTestCase, Process, XEvents, run,
                     wait_until)
from xdisplay import freeing_command

SETUP_FAILURE = "Failed to setup app: error encountered during setup hook: Unable to register hotkey:"
TOGGLE = "alt+space"
WAIT = 10


def client_stack(display) -> list[str]:
    """The window manager's clients, bottom to top, as decimal ids."""
    out = display.root_property("_NET_CLIENT_LIST_STACKING")
    return [str(int(w, 16)) for w in re.findall(r"0x[0-9a-fA-F]+", out.split("=", 1)[-1])]


class HotkeyToggle(MirovaneTestCase):
    """One app per test: each test starts from the window on screen and focused."""

    def start(self):
        app = self.start_app()
        wait_until(app.is_viewable, WAIT, what="the main window on screen")
        wait_until(app.is_active, WAIT, what="the main window to take focus")
        # The window comes first, the grab after it: a window manager that
        # maps and focuses at once leaves a press no grab to meet.
        wait_until(self.display.alt_space_held, WAIT, what="the app to hold Alt+Space")
        return app

    def press(self):
        self.display.key(TOGGLE)

    def wait_hidden(self, app):
        wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the main window to be hidden")

    def wait_shown_and_active(self, app):
        wait_until(app.is_viewable, WAIT, what="the main window back on screen")
        wait_until(app.is_active, WAIT, what="the main window to be the active window")

    def focus_window(self) -> str | None:
        """The X input focus as a decimal id, or None when no window has it."""
        out = run(["xdotool", "getwindowfocus"], self.display.env, check=False)
        focus = out.stdout.strip()
        return focus if out.returncode == 0 and focus.isdigit() and int(focus) > 1 else None

    def test_press_hides_and_next_press_shows_and_focuses(self):
        app = self.start()
        self.press()
        self.wait_hidden(app)
        # Hidden, not destroyed: the same window comes back.
        self.assertEqual(app.map_state(), "IsUnMapped")
        self.assertTrue(app.alive())
        self.press()
        self.wait_shown_and_active(app)
        self.assertEqual(self.display.search("^Mirovane$", pid=app.pid), [app.window])

    def test_hides_when_covered_by_another_client_and_comes_back_in_front(self):
        app = self.start()
        _, other = self.start_xterm("250x80+0+0")  # larger than the app: covers it
        # Covered and not focused, but on screen: the press hides it.
        self.assertTrue(app.is_viewable())
        self.assertFalse(app.is_active())
        self.press()
        self.wait_hidden(app)
        self.assertEqual(self.display.active_window(), other, "hiding must not raise or focus the app")

        self.press()
        self.wait_shown_and_active(app)
        stack = client_stack(self.display)
        self.assertLess(stack.index(other), stack.index(app.window), "the app must be above the other client")

    def test_shows_and_focuses_while_another_client_is_active(self):
        app = self.start()
        self.press()
        self.wait_hidden(app)
        _, other = self.start_xterm("80x24+0+0")
        self.press()
        self.wait_shown_and_active(app)
        self.assertNotEqual(self.display.active_window(), other)

    def test_holding_the_keys_toggles_once(self):
        app = self.start()
        window = int(app.window)
        with XEvents(self.display.name) as x:
            x.watch(window)
            self.display.keydown(TOGGLE)
            # Every repeat that reached the toggle would flip the window
            # again. Nothing outside the app sees the server repeat a key
            # that the app has grabbed, so the hold lasts a dozen repeats.
            time.sleep(KEY_REPEAT_DELAY + 12 * KEY_REPEAT_INTERVAL)
            self.display.keyup(TOGGLE)
            x.round_trip(window)  # the app has handled the repeats and the release
            changes = [kind for kind, w in x.drain() if w == window]
            self.assertEqual(changes, ["unmap"], "the window flapped")

            self.press()
            self.wait_shown_and_active(app)
            x.round_trip(window)
            self.assertEqual([kind for kind, w in x.drain() if w == window], ["unmap", "map"])

    def test_minimised_window_is_shown(self):
        app = self.start()
        self.display.windowminimize(app.window)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in app.wm_state(), WAIT, what="the window to be minimised")
        self.press()
        wait_until(lambda: app.is_viewable() and "_NET_WM_STATE_HIDDEN" not in app.wm_state(), WAIT,
                   what="the minimised window to be shown")
        wait_until(app.is_active, WAIT, what="the restored window to be the active window")
        # On screen again, so the next press hides it.
        self.press()
        self.wait_hidden(app)

    def test_a_window_off_the_users_screen_counts_as_hidden(self):
        # Each case leaves the window where the user cannot see it though it
        # is neither hidden nor minimised; the press brings it to the user.
        cases = {
            "moved to another workspace": lambda wid: self.display.xdotool("set_desktop_for_window", wid, "1"),
            "the user went to another workspace": lambda wid: self.display.xdotool("set_desktop", "1"),
            "unmapped by another client": lambda wid: self.display.xdotool("windowunmap", "--sync", wid),
        }
        # Window managers that start with one workspace (kwin) make a second
        # when asked, as their pagers do.
        desktops = self.display.root_property("_NET_NUMBER_OF_DESKTOPS").split("=")[-1].strip()
        if desktops.isdigit() and int(desktops) < 2:
            self.display.xdotool("set_num_desktops", "2")
            wait_until(lambda: self.display.root_property("_NET_NUMBER_OF_DESKTOPS").split("=")[-1].strip()
                       not in ("0", "1"), WAIT, what="a second workspace")
        for name, away in cases.items():
            with self.subTest(name):
                app = self.start()
                try:
                    away(app.window)
                    wait_until(lambda: not app.is_viewable(), WAIT, what="the window to leave the screen")
                    # X discards keys while no window has the focus; the
                    # window manager gives it to one of its own soon after.
                    wait_until(lambda: self.focus_window() not in (None, app.window), WAIT,
                               what="the window manager to take the focus")
                    self.press()
                    self.wait_shown_and_active(app)
                    current = self.display.root_property("_NET_CURRENT_DESKTOP").split("=")[-1].strip()
                    self.assertEqual(app.property("_NET_WM_DESKTOP").split("=")[-1].strip(), current)
                    # Now on screen: the next press hides it.
                    self.press()
                    self.wait_hidden(app)
                finally:
                    app.stop()
                    self.display.xdotool("set_desktop", "0")

    def test_hiding_press_leaves_no_key_held_in_the_page(self):
        both = self.start_session()
        app, session = both.app, both.session
        wait_until(self.display.alt_space_held, WAIT, what="the app to hold Alt+Space")
        self.wait_shown_and_active(app)
        session.execute_sync("""
            window.__keys = [];
            for (const type of ['keydown', 'keyup'])
              window.addEventListener(type, e => window.__keys.push(type + ':' + e.key), true);
        """)
        self.press()
        self.wait_hidden(app)
        keys = wait_until(lambda: (k := session.execute_sync("return window.__keys")) and "keyup:Alt" in k and k,
                          WAIT, what="the page to see Alt come up")
        self.assertIn("keydown:Alt", keys)
        self.assertEqual(keys.count("keyup:Alt"), keys.count("keydown:Alt"), keys)
        self.assertGreater(keys.index("keyup:Alt"), keys.index("keydown:Alt"), keys)
        # The press that brings the window back leaves nothing held either.
        self.press()
        self.wait_shown_and_active(app)
        self.display.type("z")
        wait_until(lambda: "keyup:z" in session.execute_sync("return window.__keys"), WAIT,
                   what="a typed key to come up in the page")

    def test_first_key_after_each_show_reaches_the_page(self):
        # A key the page leaves unhandled just before the window hides (the
        # Alt of the hiding press) used to cost the first key typed after
        # the next show, in about one cycle of a hundred.
        cycles = 300
        both = self.start_session()
        app, session = both.app, both.session
        wait_until(self.display.alt_space_held, WAIT, what="the app to hold Alt+Space")
        self.wait_shown_and_active(app)
        session.wait_for("input[type=text]").click()
        for n in range(1, cycles + 1):
            self.press()
            self.wait_hidden(app)
            self.press()
            self.wait_shown_and_active(app)
            self.display.key("x")
            if n % 50 == 0:
                wait_until(lambda: len(session.find("input[type=text]").property("value")) >= n, WAIT,
                           what=f"{n} typed keys in the page")
        self.assertEqual(session.find("input[type=text]").property("value"), "x" * cycles)

    def test_page_state_survives_toggles(self):
        both = self.start_session()
        app, session = both.app, both.session
        wait_until(self.display.alt_space_held, WAIT, what="the app to hold Alt+Space")
        wait_until(app.is_viewable, WAIT, what="the main window on screen")
        field = session.wait_for("input[type=text]")
        field.click()
        field.send_keys("살아남는 글 survives")
        session.execute_sync("window.__toggleMarker = 'same page'")
        for _ in range(2):
            self.press()
            self.wait_hidden(app)
            self.press()
            self.wait_shown_and_active(app)
        self.assertEqual(session.find("input[type=text]").property("value"), "살아남는 글 survives")
        self.assertEqual(session.execute_sync("return window.__toggleMarker"), "same page")
        # The keyboard comes back to the page: real key events reach the field.
        self.display.type(" and more")
        wait_until(lambda: session.find("input[type=text]").property("value") == "살아남는 글 survives and more",
                   WAIT, what="typed keys to reach the page's field")


class HotkeyRefused(MirovaneTestCase):
    """openbox's stock configuration binds Alt+Space to its window menu."""

    window_manager = "stock"

    def test_start_fails_after_the_window_appeared(self):
        # The window manager lists each client it manages; watching the list
        # from before the start catches a window that lives only briefly.
        workdir = Path(tempfile.mkdtemp(prefix="spy-", dir=self.display.tmp))
        spy = Process(["xprop", "-root", "-spy", "_NET_CLIENT_LIST"], env=self.display.env, workdir=workdir,
                      name="spy")
        self.addCleanup(spy.stop)
        # Its first output comes once it watches the list.
        wait_until(lambda: spy.stdout_path.read_text(), 10, what="the spy to print the client list")
        app = self.start_app(wait=False)
        status = app.wait_exit(30)

        self.assertEqual(status, 101, app.stderr_text())
        self.assertIn(SETUP_FAILURE, app.stderr_text())
        self.assertIn("XGrabKey failed for Space (BadAccess", app.stderr_text())
        # The spy prints the list once at start and again on every change;
        # it may read the list only after the short-lived window left it, so
        # a change at all shows that the window manager took the window on.
        # The window manager may make the change after the app has ended.
        listed = lambda: spy.stdout_path.read_text().splitlines()  # noqa: E731
        took_on = lambda: (any(re.search(r"window id # 0x[0-9a-f]+", line) for line in listed())  # noqa: E731
                           or len(listed()) >= 3)
        try:
            wait_until(took_on, 10, what="the window manager to list the main window")
        except HarnessError:
            pass
        spy.stop()
        self.assertTrue(took_on(), f"the main window never reached the window manager: {listed()}")


class HeldByTheWindowManager(MirovaneTestCase):
    """A window manager whose stock configuration holds Alt+Space, on a fresh
    profile: the report names it and the README's command for it; once the
    user has run that command, the app starts and toggles."""

    window_manager = None  # each subclass names one

    @classmethod
    def setUpClass(cls):
        if cls is HeldByTheWindowManager:
            raise unittest.SkipTest("a window manager of its own in each subclass")
        super().setUpClass()

    def test_report_names_the_holder_and_its_command_frees_the_key(self):
        refused = self.start_app(wait=False)
        self.assertEqual(refused.wait_exit(30), 101, refused.stderr_text())
        reports = [line for line in refused.stderr_text().splitlines() if "Unable to register hotkey:" in line]
        self.assertEqual(len(reports), 1, refused.stderr_text())
        command = freeing_command(self.window_manager)
        self.assertIsNotNone(command, "the README lists no command for it")
        self.assertIn(f"{SETUP_FAILURE} XGrabKey failed for Space (BadAccess: another program holds Alt+Space, "
                      f"likely the window manager, {self.window_manager}, whose stock configuration binds it to ",
                      reports[0])
        self.assertTrue(reports[0].endswith(f"; free it with: {command})"), reports[0])

        self.display.run_freeing_command()
        app = self.start_app()
        wait_until(app.is_viewable, WAIT, what="the main window on screen")
        wait_until(app.is_active, WAIT, what="the main window to take focus")
        wait_until(self.display.alt_space_held, WAIT, what="the app to hold Alt+Space")
        self.display.key(TOGGLE)
        wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the main window to be hidden")
        # From another client that has the focus: back in front, then away again.
        _, other = self.start_xterm()
        self.display.key(TOGGLE)
        wait_until(app.is_viewable, WAIT, what="the main window back on screen")
        wait_until(app.is_active, WAIT, what="the main window to be the active window")
        self.display.key(TOGGLE)
        wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, what="the main window to be hidden again")
        self.assertTrue(app.alive())


class HeldByOpenbox(HeldByTheWindowManager):
    window_manager = "openbox"


class HeldByXfwm4(HeldByTheWindowManager):
    window_manager = "xfwm4"


class HeldByFluxbox(HeldByTheWindowManager):
    window_manager = "fluxbox"


class HeldByI3(HeldByTheWindowManager):
    window_manager = "i3"


if __name__ == "__main__":
    unittest.main()
