"""The application under test, alone or with a WebDriver session, and the
test cases that start them."""

from __future__ import annotations

import os
import re
import socket
import tempfile
import unittest
from pathlib import Path

from processes import (ARTIFACTS, COMMAND_TIMEOUT, START_TIMEOUT, TITLE, HarnessError, Process, xwininfo,
                       binary, descendants, free_port, run, wait_until)
from webdriver_client import Session, WebDriver
from xdisplay import Display, Geometry
from xlib import XEvents


class App:
    """The executable as a plain subprocess: its exit status and stderr are
    its own. args are passed as given; env entries set to None are removed."""

    def __init__(self, display: Display, args=(), binary_path: Path | str | None = None,
                 env: dict[str, str | None] | None = None):
        self.display = display
        self.binary = Path(binary_path) if binary_path else binary()
        self.args = list(args)
        self.env = dict(display.env)
        for key, value in (env or {}).items():
            if value is None:
                self.env.pop(key, None)
            else:
                self.env[key] = value
        self.proc: Process | None = None
        self.window: str | None = None

    def start(self) -> "App":
        if not self.binary.exists():
            raise HarnessError(f"no executable at {self.binary} (build the e2e preset, or set MIROVANE_BIN)")
        self.workdir = Path(tempfile.mkdtemp(prefix="app-", dir=self.display.tmp))
        self.proc = Process([self.binary, *self.args], env=self.env, workdir=self.workdir, name="app")
        return self

    @property
    def pid(self) -> int:
        return self.proc.pid

    @property
    def returncode(self):
        return self.proc.returncode

    def alive(self) -> bool:
        return self.proc.alive()

    def stderr_text(self) -> str:
        return self.proc.stderr_text()

    def wait_window(self, timeout: float = START_TIMEOUT, name: str = f"^{TITLE}$") -> str:
        """Waits for the app's own visible window named name; returns its id."""
        def found():
            if not self.proc.alive():
                raise HarnessError(f"the app exited with status {self.proc.returncode} before its window "
                                   f"appeared; stderr:\n{self.stderr_text()}")
            ids = self.display.search(name, pid=self.pid)
            return ids[0] if ids else None
        self.window = wait_until(found, timeout, interval=0.1, what=f"the window {name!r}")
        return self.window

    def wait_exit(self, timeout: float = COMMAND_TIMEOUT) -> int:
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc:
            self.proc.stop()

    def pids(self) -> list[int]:
        """The app's process and the WebKit processes it started."""
        return [self.pid, *descendants(self.pid)]

    # -- window state (of self.window, found by wait_window)

    def _wid(self) -> str:
        if not self.window:
            raise HarnessError("no window yet: call wait_window() first")
        return self.window

    def _xwininfo(self, wid: str) -> dict[str, str]:
        out = xwininfo(["-id", wid], self.display.env, window=wid).stdout
        return {m.group(1).strip(): m.group(2).strip() for m in re.finditer(r"^\s*([^:\n]+):\s*(.*)$", out, re.M)}

    def geometry(self) -> Geometry:
        """The client (content) area: position on the root and size."""
        info = self._xwininfo(self._wid())
        return Geometry(int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                        int(info["Width"]), int(info["Height"]))

    def frame_geometry(self) -> Geometry:
        """The window manager's frame around the client, title bar included."""
        frame = self._wid()
        while True:
            tree = run(["xwininfo", "-children", "-id", frame], self.display.env).stdout
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
            if not parent or "(the root window)" in tree.split("Parent window id:")[1].splitlines()[0]:
                break
            frame = str(int(parent.group(1), 16))
        info = self._xwininfo(frame)
        return Geometry(int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                        int(info["Width"]), int(info["Height"]))

    def map_state(self) -> str:
        return self._xwininfo(self._wid())["Map State"]

    def is_viewable(self) -> bool:
        return self.map_state() == "IsViewable"

    def property(self, name: str) -> str:
        return run(["xprop", "-id", self._wid(), name], self.display.env, check=False).stdout

    def wm_state(self) -> set[str]:
        """_NET_WM_STATE atoms, e.g. {"_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FOCUSED"}."""
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", self.property("_NET_WM_STATE").split("=", 1)[-1]))

    def title(self) -> str:
        return self.display.xdotool("getwindowname", self._wid()).rstrip("\n")

    def is_active(self) -> bool:
        return self.display.active_window() == self._wid()

    def close(self):
        """Asks the window manager to close the window (WM_DELETE_WINDOW)."""
        run(["wmctrl", "-i", "-c", hex(int(self._wid()))], self.display.env)

    def screenshot(self, path) -> Path:
        return self.display.screenshot(path, window=self._wid())

    def round_trip(self, timeout: float = COMMAND_TIMEOUT):
        """Returns once the app has handled every X event sent to it before
        now, such as a key press; fails when it does not answer (it hangs or
        has ended). See XEvents.round_trip."""
        with XEvents(self.display.name) as x:
            x.round_trip(self._wid(), timeout)


class AppSession:
    """The app started by the harness (args as given, exit status and stderr
    its own) with WebKitWebDriver attached to its automation endpoint: the
    same endpoint the driver sets up when it starts the binary itself."""

    def __init__(self, display: Display, args=(), env: dict[str, str | None] | None = None,
                 binary_path: Path | str | None = None):
        self.inspector = f"127.0.0.1:{free_port()}"
        self.app = App(display, args, binary_path, {**(env or {}), "WEBKIT_INSPECTOR_SERVER": self.inspector})
        self.driver = WebDriver(display)
        self.session: Session | None = None

    def start(self, timeout: float = START_TIMEOUT, window: bool = True) -> "AppSession":
        """Starts the app, then attaches to it."""
        try:
            self.app.start()
        except BaseException:
            self.stop()
            raise
        return self.attach(timeout, window)

    def attach(self, timeout: float = START_TIMEOUT, window: bool = True) -> "AppSession":
        """Attaches a session to the started app once its automation
        endpoint listens, then (window=True) waits for the main window."""
        try:
            host, port = self.inspector.split(":")

            def listening():
                if not self.app.alive():
                    raise HarnessError(f"the app exited with status {self.app.returncode}; "
                                       f"stderr:\n{self.app.stderr_text()}")
                try:
                    socket.create_connection((host, int(port)), timeout=1).close()
                    return True
                except OSError:
                    return False
            wait_until(listening, timeout, what=f"the app's automation endpoint {self.inspector}")
            self.driver.start(target=self.inspector)
            self.session = self.driver.new_session(self.app.binary, self.app.args, timeout)
            if window:
                self.app.wait_window(timeout)
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        self.driver.stop()
        self.app.stop()


class SanitizerReports:
    """Reports a sanitized executable writes into MIROVANE_SANITIZER_LOGS
    from now on; check() fails with the text of those not failed before."""

    failed_before: set[Path] = set()

    def __init__(self):
        folder = os.environ.get("MIROVANE_SANITIZER_LOGS")
        self.folder = Path(folder) if folder else None
        self.before = set(self.folder.iterdir()) if self.folder and self.folder.is_dir() else set()

    def check(self, during: str):
        if not self.folder or not self.folder.is_dir():
            return
        new = sorted(set(self.folder.iterdir()) - self.before - SanitizerReports.failed_before)
        SanitizerReports.failed_before.update(new)
        if new:
            text = "\n".join(f"--- {p.name}\n{p.read_text(errors='replace')[:20000]}" for p in new)
            raise AssertionError(f"sanitizer reports written during {during}:\n{text}")



class MirovaneTestCase(unittest.TestCase):
    """One Display (Xvfb + window manager) per test class; apps and sessions
    started through the helpers are stopped at the end of each test."""

    screen = "1920x1080x24"
    window_manager: str | None = "test"
    free_alt_space = False
    display: Display

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Registered first, so it runs last: after the class's apps ended.
        cls.addClassCleanup(SanitizerReports().check, f"the class {cls.__name__}")
        window_manager, free = cls.window_manager, cls.free_alt_space
        # MIROVANE_E2E_DESKTOP=NAME[:freed] runs the classes made for the
        # tuned openbox on another window manager's stock configuration
        # (freed: after the README's command that frees Alt+Space there).
        desktop = os.environ.get("MIROVANE_E2E_DESKTOP")
        if desktop and window_manager == "test":
            window_manager, _, mode = desktop.partition(":")
            free = mode == "freed"
        cls.display = Display(cls.screen, window_manager, free).start()
        cls.addClassCleanup(cls.display.stop)

    def setUp(self):
        super().setUp()
        self.addCleanup(SanitizerReports().check, "this test")

    def tearDown(self):
        # Runs before the cleanups stop the apps: keep what a failure showed.
        if self._failed():
            stem = re.sub(r"[^A-Za-z0-9_.-]", "_", self.id())
            try:
                shot = self.display.screenshot(self.artifact(f"failed-{stem}.png"))
                print(f"\n  screen at failure: {shot}")
            except HarnessError:
                pass
            for i, app in enumerate(self.__dict__.get("_apps", [])):
                path = self.artifact(f"failed-{stem}.app{i}.stderr.txt")
                path.write_text(app.stderr_text())
        super().tearDown()

    def _failed(self) -> bool:
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(getattr(test, "test_case", test) is self for test, _ in result.failures + result.errors)

    def start_app(self, *args, env=None, wait: bool = True, binary_path=None) -> App:
        app = App(self.display, args, binary_path, env).start()
        self.__dict__.setdefault("_apps", []).append(app)
        self.addCleanup(app.stop)
        if wait:
            app.wait_window()
        return app

    def start_session(self, *args, env=None, binary_path=None) -> AppSession:
        both = AppSession(self.display, args, env, binary_path)
        self.__dict__.setdefault("_apps", []).append(both.app)
        self.addCleanup(both.stop)
        return both.start()

    def launch_session(self, args=(), binary_path=None) -> Session:
        driver = WebDriver(self.display).start()
        self.addCleanup(driver.stop)
        return driver.new_session(binary_path, args)

    def artifact(self, name: str) -> Path:
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        return ARTIFACTS / name

    def start_xterm(self, geometry: str = "80x24+0+0") -> tuple[Process, str]:
        """Another X client, in front of the app with the focus; its process and window."""
        workdir = Path(tempfile.mkdtemp(prefix="xterm-", dir=self.display.tmp))
        xterm = Process(["xterm", "-geometry", geometry, "-title", "other-client"], env=self.display.env,
                        workdir=workdir, name="xterm")
        self.addCleanup(xterm.stop)
        wid = self.display.search("^other-client$", pid=xterm.pid, timeout=START_TIMEOUT)[0]
        self.display.windowactivate(wid)
        wait_until(lambda: self.display.active_window() == wid, START_TIMEOUT,
                   what="the other client to be active")
        return xterm, wid


class SharedAppTestCase(MirovaneTestCase):
    """One app with a WebDriver session for the whole class (cls.app,
    cls.session), started once its page has loaded; for tests that leave
    the app as they found it."""

    app: App
    session: Session

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.both = AppSession(cls.display)
        cls.addClassCleanup(cls.both.stop)
        cls.both.start()
        cls.app, cls.session = cls.both.app, cls.both.session
        wait_until(lambda: cls.session.execute_sync("return document.readyState") == "complete",
                   10, what="the page to load")
