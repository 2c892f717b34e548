"""Korean input through a real input method (IBus with its Hangul engine)
across a hide and show of the main window.

The daemon, its configuration and the toolkit's IBus module are private to
the test: the daemon listens on an address in the test's folder, the app
finds the module through a module cache made there, and the engine's
settings live in a HOME of its own."""

import glob
import tempfile
import unittest
from pathlib import Path

from harness import HarnessError, MirovaneTestCase, Process, run, wait_until
from test_portal import WAYLAND, ShortcutsPortal, toggle_action

WAIT = 10
DAEMON = "ibus-daemon"
# Debian's in-memory configuration service: the engine reads its own
# settings through GSettings, so the daemon needs no desktop settings store.
MEMCONF = Path("/usr/libexec/ibus-memconf")
ENGINE = "hangul"

# Composition and input events on the field, in order; `composing` is
# whether a composition is open.
LISTEN = """
    const field = document.querySelector('input[type=text]');
    window.__ime = {events: [], composing: false};
    field.addEventListener('compositionstart', () => {
      window.__ime.composing = true; window.__ime.events.push('start'); });
    field.addEventListener('compositionend', e => {
      window.__ime.composing = false; window.__ime.events.push('end:' + e.data); });
"""


def toolkit_file(pattern: str) -> str | None:
    found = sorted(glob.glob(pattern))
    return found[0] if found else None


class IBus:
    """ibus-daemon with the Hangul engine selected, in Hangul mode."""

    def __init__(self, display):
        self.workdir = Path(tempfile.mkdtemp(prefix="ibus-", dir=display.tmp))
        module = toolkit_file("/usr/lib/*/gtk-3.0/3.0.0/immodules/im-ibus.so")
        query = toolkit_file("/usr/lib/*/libgtk-3-0/gtk-query-immodules-3.0")
        if module is None or query is None:
            raise unittest.SkipTest("IBus's GTK 3 input method module (ibus-gtk3) is not installed")
        cache = self.workdir / "immodules.cache"
        cache.write_text(run([query, module], display.env).stdout)
        self.address = f"unix:path={self.workdir / 'bus'}"
        # What the app needs to reach this daemon through the toolkit.
        self.client_env = {"GTK_IM_MODULE": "ibus", "GTK_IM_MODULE_FILE": str(cache),
                           "IBUS_ADDRESS": self.address}

        home = display.new_home()
        settings = Path(home["XDG_CONFIG_HOME"]) / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        # The engine starts in Latin mode unless told otherwise.
        (settings / "keyfile").write_text(f"[org/freedesktop/ibus/engine/{ENGINE}]\ninitial-input-mode='hangul'\n")
        self.env = {**display.env, **home, "GSETTINGS_BACKEND": "keyfile", "IBUS_ADDRESS": self.address}
        try:
            self.daemon = Process([DAEMON, f"--address={self.address}", "--panel=disable",
                                   "--emoji-extension=disable", f"--config={MEMCONF}", "--cache=none"],
                                  env=self.env, workdir=self.workdir, name="ibus-daemon")
        except FileNotFoundError:
            raise unittest.SkipTest(f"{DAEMON} is not installed") from None

        def answering():
            if not self.daemon.alive():
                raise unittest.SkipTest(f"{DAEMON} could not be started: {self.daemon.stderr_text().strip()}")
            return self.ibus("list-engine").returncode == 0
        wait_until(answering, WAIT, what="ibus-daemon to answer")
        engines = self.ibus("list-engine").stdout
        if f" {ENGINE} - " not in engines:
            raise HarnessError(f"IBus has no {ENGINE} engine (ibus-hangul): {engines}")
        done = self.ibus("engine", ENGINE)
        if done.returncode != 0:
            raise HarnessError(f"ibus engine {ENGINE} failed: {done.stderr}")
        wait_until(lambda: self.ibus("engine").stdout.strip() == ENGINE, WAIT, what=f"the {ENGINE} engine")

    def ibus(self, *args):
        return run(["ibus", *args], self.env, check=False)

    def stop(self):
        self.daemon.stop()


class HangulAcrossToggle(MirovaneTestCase):
    """A syllable being composed when the window hides or loses the focus
    is committed to the page once, and what is typed after the window comes
    back follows it."""

    def setUp(self):
        super().setUp()
        self.ibus = IBus(self.display)
        self.addCleanup(self.ibus.stop)

    def test_composed_syllable_survives_hide_and_show(self):
        # Each way of leaving the window and coming back: the key combination
        # grabbed on X (its Alt reaches the input method first, and the grab
        # takes the focus before the window hides), the desktop's shortcut
        # portal and the desktop action (no key reaches the app), and another
        # client taking the focus while the window stays on screen.
        def toggle_by(press):
            def away(both, portal):
                press(portal)
                wait_until(lambda: both.app.map_state() == "IsUnMapped", WAIT,
                           what="the main window to be hidden")

            def back(both, portal):
                press(portal)
                wait_until(both.app.is_viewable, WAIT, what="the main window back on screen")
            return away, back

        def other_client_in_front(both, portal):
            self.start_xterm()

        def back_to_the_app(both, portal):
            self.display.windowactivate(both.app.window)

        cases = {
            "hot-key": (False, *toggle_by(lambda portal: self.display.key("alt+space"))),
            "shortcut portal": (True, *toggle_by(lambda portal: portal.press())),
            "toggle action": (False, *toggle_by(lambda portal: toggle_action(self.display.env))),
            "another client in front": (False, other_client_in_front, back_to_the_app),
        }
        for name, (through_portal, away, back) in cases.items():
            with self.subTest(name):
                portal = ShortcutsPortal(self.display) if through_portal else None
                both = self.start_session(env={**self.ibus.client_env, **(WAYLAND if portal else {})})
                try:
                    self.type_across(both, lambda: away(both, portal), lambda: back(both, portal), portal)
                finally:
                    # One instance at a time: a second would hand over to it.
                    both.stop()
                    if portal:
                        portal.stop()

    def type_across(self, both, away, back, portal):
        app, session = both.app, both.session
        if portal:
            wait_until(lambda: portal.calls("BindShortcuts"), WAIT, what="the app to bind its shortcut")
        wait_until(app.is_active, WAIT, what="the main window to take focus")
        session.wait_for("input[type=text]").click()
        session.execute_sync(LISTEN)

        def value():
            return session.find("input[type=text]").property("value")

        def ime():
            return session.execute_sync("return window.__ime")

        self.display.type("gks")  # 2-set layout: ㅎ ㅏ ㄴ
        wait_until(lambda: value() == "한" and ime()["composing"], WAIT,
                   what=f"한 being composed (field {value()!r}, events {ime()})")

        away()
        # Committed as the window went, not held for its return.
        wait_until(lambda: not ime()["composing"], WAIT, what=f"the composition to end: {ime()}")
        self.assertEqual(value(), "한", ime()["events"])

        back()
        wait_until(app.is_active, WAIT, what="the main window to be active")
        self.display.type(" rk ")  # a space, 가, and the space that commits it
        wait_until(lambda: value().endswith("가 "), WAIT, what=f"the typed keys (field {value()!r})")
        self.assertEqual(value(), "한 가 ")
        # Each syllable committed once. The engine also ends a composition
        # with nothing in it before committing, and a space typed before the
        # input method has caught up with the focus comes as a commit of its
        # own; neither is a syllable.
        commits = [e for e in ime()["events"] if e.startswith("end:") and e[4:].strip()]
        self.assertEqual(commits, ["end:한", "end:가"], ime()["events"])


if __name__ == "__main__":
    unittest.main()
