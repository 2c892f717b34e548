"""End-to-end harness: the real executable in a real WebKit view under Xvfb.

Python 3 standard library only. Every process the harness starts runs in a
process group of its own and is killed at teardown, even when a test fails.

Quick reference
---------------
MirovaneTestCase(unittest.TestCase)      one Display per test class
    class attributes: screen = "1920x1080x24", window_manager = "test"
                      ("test": openbox without its Alt+Space binding,
                       "stock": openbox's own configuration, None: no WM)
    self.display                         the class's Display
    self.start_app(*args, env=None, wait=True) -> App      (fresh app, stopped
                                         at the end of the test)
    self.start_session(*args, env=None) -> AppSession      (app + WebDriver
                                         session attached to it)
    self.launch_session(args=()) -> Session   WebKitWebDriver starts the binary
                                         itself, as a driver normally does
    self.artifact(name) -> path          file under build/e2e-artifacts/
SharedAppTestCase(MirovaneTestCase)      one app + session per class, page
                                         loaded: cls.app, cls.session
    On a failure the screen and the stderr of the test's apps are saved
    there as failed-<test id>.*

Display(screen="1920x1080x24", window_manager="test")   .start() / .stop()
    .name (":N"), .env (environment for child processes: DISPLAY, session
    D-Bus, private HOME and XDG dirs, GDK_BACKEND=x11,
    WEBKIT_DISABLE_COMPOSITING_MODE=1), .new_home() -> fresh HOME env
    .xdotool(*args), .key(*keys), .keydown(key), .keyup(key), .type(text),
    .search(name_regex, pid=None, visible=True, timeout=0) -> [window ids],
    .windowactivate(wid), .windowminimize(wid), .active_window() -> wid|None,
    .root_property(name) -> str, .screenshot(path, window="root"),
    .pointer_move(x, y), .drop_files(wid, paths, x, y) -> True (dropped
    and accepted), False (refused), None (the window takes no drops)

App(display, args=(), binary_path=None, env=None)   the executable as a
    subprocess; env entries set to None are removed (e.g. {"DISPLAY": None})
    .start(), .wait_window(timeout=20) -> wid, .window (last found),
    .geometry() -> Geometry(x, y, width, height), .frame_geometry(),
    .map_state() ("IsViewable", "IsUnMapped", ...), .is_viewable(),
    .wm_state() -> set of _NET_WM_STATE atoms, .title(),
    .is_active(), .close() (WM_DELETE_WINDOW via wmctrl -c),
    .wait_exit(timeout=10) -> status, .returncode, .stderr_text(),
    .stop() (kill the process group), .screenshot(path), .pids() (app and
    WebKit children)

WebDriver(display)   WebKitWebDriver on a free port; .start(target=None),
    .new_session(binary, args) -> Session, .stop(), .log_text()
Session   .execute_sync(script, *args)  (a returned Promise is awaited)
          .execute_async(script, *args) (call arguments[arguments.length-1])
          .find(css) / .find_all(css) -> Element, .wait_for(css, timeout)
          .title(), .url(), .navigate(url), .refresh(), .screenshot(path),
          .keys(text) (keyboard actions to the focused element),
          .window_rect(), .set_timeouts(script=..), .active_element(),
          .close_window() (the view's close request: the app ends),
          .delete() (ends the session; in launch mode the driver then ends
          the app, attached it leaves it running), .app_pid() (launch mode:
          the process the driver started)
Element   .click(), .send_keys(text), .clear(), .text, .attribute(name),
          .property(name), .css(name), .rect, .tag, .enabled, .selected,
          .displayed, .find(css), .find_all(css), .screenshot(path)
AppSession(display, args=(), env=None)   .app (App) + .session (Session):
          the harness starts the app itself (so its exit status and stderr
          are its own) and WebKitWebDriver attaches to it; .start(window=True)
          returns once the session exists and the main window is mapped; .stop()

Helpers: wait_until(predicate, timeout) -> its first true value;
    run(argv, env, timeout) -> CompletedProcess; Process(argv, env, workdir,
    name) for any other client (killed with the rest); descendants(pid).

Environment: MIROVANE_BIN overrides the executable (default build/e2e/mirovane).
MIROVANE_SANITIZER_LOGS names the folder where a sanitized executable writes
its reports (its ASAN_OPTIONS/UBSAN_OPTIONS log_path): a report written during
a test, or during a class's shared app, fails that test or class.
"""

from __future__ import annotations

import atexit
import base64
import ctypes
import ctypes.util
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ARTIFACTS = ROOT / "build" / "e2e-artifacts"
OPENBOX_RC = Path(__file__).resolve().parent / "openbox" / "rc.xml"
STOCK_OPENBOX_RC = Path("/etc/xdg/openbox/rc.xml")
TITLE = "Mirovane"

# Everything the harness waits for is bounded by one of these (seconds).
START_TIMEOUT = 20
COMMAND_TIMEOUT = 10
HTTP_TIMEOUT = 30


def binary() -> Path:
    """The executable under test: MIROVANE_BIN, else build/e2e/mirovane."""
    path = Path(os.environ.get("MIROVANE_BIN") or ROOT / "build" / "e2e" / "mirovane")
    return path.resolve()


class HarnessError(RuntimeError):
    pass


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout: float, interval: float = 0.05, what: str = "condition"):
    """Polls predicate until it returns a true value; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# ---------------------------------------------------------------- processes

_live: set["Process"] = set()
_live_lock = threading.Lock()
_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_harness():
    # Should the harness itself be killed, its children go with it.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    # Children start as from a terminal, where Ctrl-C and Ctrl-\ act, even
    # when the harness was started in the background with both ignored (an
    # ignored signal stays ignored across exec, and a shell cannot trap it).
    for sig in (signal.SIGINT, signal.SIGQUIT):
        _libc.signal(sig, ctypes.c_void_p(0))  # SIG_DFL


class Process:
    """A child in a process group of its own, output kept in files."""

    def __init__(self, argv, env, workdir: Path, name: str, pass_fds=(), stdout=None):
        self.name = name
        self.argv = [str(a) for a in argv]
        self.stdout_path = workdir / f"{name}.out"
        self.stderr_path = workdir / f"{name}.err"
        out = stdout if stdout is not None else open(self.stdout_path, "wb")
        with open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(
                self.argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                start_new_session=True, pass_fds=pass_fds, cwd=workdir, preexec_fn=_die_with_harness)
        if stdout is None:
            out.close()
        with _live_lock:
            _live.add(self)

    @property
    def pid(self) -> int:
        return self.popen.pid

    @property
    def returncode(self):
        return self.popen.poll()

    def alive(self) -> bool:
        return self.popen.poll() is None

    def wait(self, timeout: float) -> int:
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{self.name} (pid {self.pid}) still running after {timeout} s") from None

    def stderr_text(self) -> str:
        try:
            return self.stderr_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def stop(self, grace: float = 3.0):
        """Ends the whole process group: SIGTERM, then SIGKILL after grace."""
        try:
            if self.popen.poll() is None:
                self._signal(signal.SIGTERM)
                try:
                    self.popen.wait(grace)
                except subprocess.TimeoutExpired:
                    pass
            # The group may outlive its leader (WebKit's helper processes).
            self._signal(signal.SIGKILL)
            try:
                self.popen.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        finally:
            with _live_lock:
                _live.discard(self)

    def _signal(self, sig):
        try:
            os.killpg(self.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass


def stop_all():
    """Kills every process the harness started that is still running."""
    with _live_lock:
        procs = list(_live)
    for proc in reversed(procs):
        proc.stop(grace=1.0)


atexit.register(stop_all)


def run(argv, env, timeout: float = COMMAND_TIMEOUT, check: bool = True) -> subprocess.CompletedProcess:
    try:
        done = subprocess.run([str(a) for a in argv], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise HarnessError(f"{argv[0]} timed out after {timeout} s: {argv}") from None
    if check and done.returncode != 0:
        raise HarnessError(f"{argv} exited {done.returncode}: {done.stderr.strip()}")
    return done


def descendants(pid: int) -> list[int]:
    """pid's children, grandchildren, ... from /proc."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def web_processes(app) -> list[int]:
    """The app's web content processes (inside their sandbox)."""
    found = []
    for pid in descendants(app.pid):
        try:
            argv0 = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
        except OSError:
            continue
        if argv0.endswith(b"/WebKitWebProcess"):
            found.append(pid)
    return found


# ------------------------------------------------------------------ display


@dataclass(frozen=True)
class Geometry:
    x: int
    y: int
    width: int
    height: int


class Display:
    """Xvfb on a free display number, a window manager, a session D-Bus and a
    private HOME with XDG directories, so tests never touch the user's data."""

    def __init__(self, screen: str = "1920x1080x24", window_manager: str | None = "test"):
        if window_manager not in ("test", "stock", None):
            raise ValueError(f"window_manager must be 'test', 'stock' or None, not {window_manager!r}")
        self.screen = screen
        self.window_manager = window_manager
        self.tmp: Path | None = None
        self.name = ""
        self.env: dict[str, str] = {}
        self._procs: list[Process] = []

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def start(self) -> "Display":
        self.tmp = Path(tempfile.mkdtemp(prefix="mirovane-e2e-"))
        try:
            self._start_x()
            self.env = self._base_env()
            # Before the bus: services it starts inherit its HOME.
            self.env.update(self.new_home())
            self._start_dbus()
            if self.window_manager:
                self._start_openbox()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        for proc in reversed(self._procs):
            proc.stop()
        self._procs.clear()
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None

    # -- start-up

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        try:
            # -displayfd: Xvfb takes the first free number and writes it here.
            xvfb = Process(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                            "-nolisten", "tcp", "-noreset"],
                           env=os.environ.copy(), workdir=self.tmp, name="xvfb", pass_fds=(write_fd,))
            self._procs.append(xvfb)
            os.close(write_fd)
            write_fd = -1
            number = b""
            deadline = time.monotonic() + START_TIMEOUT
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_fd], [], [], left)[0]:
                    raise HarnessError("Xvfb did not report a display: " + xvfb.stderr_text())
                chunk = os.read(read_fd, 64)
                if not chunk:
                    raise HarnessError("Xvfb exited: " + xvfb.stderr_text())
                number += chunk
            self.name = ":" + number.decode().strip()
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)

    def _base_env(self) -> dict[str, str]:
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE",
                            "DBUS_SESSION_BUS_ADDRESS", "WEBKIT_INSPECTOR_SERVER")}
        env.update({
            "DISPLAY": self.name,
            "GDK_BACKEND": "x11",
            # Software GL compositing costs a core for seconds under Xvfb and
            # makes element screenshots come back black.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
        })
        env.setdefault("LANG", "C.UTF-8")
        return env

    def _start_dbus(self):
        bus = Process(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                      env=self.env, workdir=self.tmp, name="dbus")
        self._procs.append(bus)
        address = wait_until(lambda: bus.stdout_path.read_text().strip() or (not bus.alive() and "dead"),
                             START_TIMEOUT, what="the session D-Bus")
        if address == "dead":
            raise HarnessError("dbus-daemon exited: " + bus.stderr_text())
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address.splitlines()[0]

    def _start_openbox(self):
        rc = OPENBOX_RC if self.window_manager == "test" else STOCK_OPENBOX_RC
        wm = Process(["openbox", "--config-file", rc], env=self.env, workdir=self.tmp, name="openbox")
        self._procs.append(wm)

        def ready():
            if not wm.alive():
                raise HarnessError("openbox exited: " + wm.stderr_text())
            return "window id" in self.root_property("_NET_SUPPORTING_WM_CHECK")
        wait_until(ready, START_TIMEOUT, what="openbox")

    def new_home(self) -> dict[str, str]:
        """A fresh, empty HOME with its XDG directories (as env entries)."""
        home = Path(tempfile.mkdtemp(prefix="home-", dir=self.tmp))
        dirs = {"HOME": home}
        for var, rel in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_CACHE_HOME", ".cache"), ("XDG_STATE_HOME", ".local/state"),
                         ("XDG_RUNTIME_DIR", "runtime")):
            dirs[var] = home / rel
        for path in dirs.values():
            path.mkdir(parents=True, exist_ok=True)
        dirs["XDG_RUNTIME_DIR"].chmod(0o700)
        return {k: str(v) for k, v in dirs.items()}

    # -- X tools

    def xdotool(self, *args, timeout: float = COMMAND_TIMEOUT, check: bool = True) -> str:
        return run(["xdotool", *args], self.env, timeout, check).stdout

    def key(self, *keys: str, window: str | None = None):
        """xdotool key: each argument a combination such as "alt+space"."""
        self.xdotool("key", *(["--window", window] if window else []), *keys)

    def keydown(self, key: str):
        self.xdotool("keydown", key)

    def keyup(self, key: str):
        self.xdotool("keyup", key)

    def type(self, text: str, delay_ms: int = 12):
        self.xdotool("type", "--delay", str(delay_ms), "--", text, timeout=COMMAND_TIMEOUT + len(text) * delay_ms / 1000)

    def search(self, name_regex: str, pid: int | None = None, visible: bool = True,
               timeout: float = 0) -> list[str]:
        """Window ids whose name matches; with timeout, waits until one does."""
        def once():
            args = ["search", *(["--onlyvisible"] if visible else []), "--name", name_regex]
            ids = self.xdotool(*args, check=False).split()
            if pid is not None:
                ids = [w for w in ids if self.window_pid(w) == pid]
            return ids
        if timeout <= 0:
            return once()
        return wait_until(once, timeout, interval=0.1, what=f"a window named {name_regex!r}")

    def window_pid(self, wid: str) -> int | None:
        out = self.xdotool("getwindowpid", wid, check=False).strip()
        return int(out) if out.isdigit() else None

    def windowactivate(self, wid: str):
        self.xdotool("windowactivate", "--sync", wid, timeout=COMMAND_TIMEOUT)

    def windowminimize(self, wid: str):
        self.xdotool("windowminimize", "--sync", wid, timeout=COMMAND_TIMEOUT)

    def pointer_move(self, x: int, y: int):
        self.xdotool("mousemove", "--sync", str(x), str(y))

    def root_property(self, name: str) -> str:
        return run(["xprop", "-root", name], self.env, check=False).stdout

    def active_window(self) -> str | None:
        """_NET_ACTIVE_WINDOW as a decimal id string (xdotool's form), or None."""
        match = re.search(r"window id # (0x[0-9a-fA-F]+)", self.root_property("_NET_ACTIVE_WINDOW"))
        if not match or int(match.group(1), 16) == 0:
            return None
        return str(int(match.group(1), 16))

    def screenshot(self, path, window: str = "root") -> Path:
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        run(["import", "-window", window, path], self.env, timeout=30)
        return path

    def drop_files(self, wid: str, paths, x: int, y: int, timeout: float = 10) -> bool | None:
        """Drags files onto window wid at root coordinates (x, y) through the
        XDND protocol, as a file manager would. Returns whether the target
        accepted the drop, or None when the window takes no drops at all."""
        with XdndSource(self.name) as source:
            return source.drop(int(wid), [Path(p).resolve().as_uri() for p in paths], x, y, timeout)


# ---------------------------------------------------------------------- app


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
        out = run(["xwininfo", "-id", wid], self.display.env).stdout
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


# ---------------------------------------------------------------- webdriver

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(HarnessError):
    def __init__(self, error: str, message: str, status: int):
        super().__init__(f"{error} ({status}): {message}")
        self.error = error
        self.message = message
        self.status = status


class WebDriver:
    """WebKitWebDriver on a free port. With target ("127.0.0.1:port") it
    attaches to an app already running with that inspector address instead
    of starting the binary itself."""

    def __init__(self, display: Display):
        self.display = display
        self.proc: Process | None = None
        self.port = 0

    def start(self, target: str | None = None) -> "WebDriver":
        self.port = free_port()
        workdir = Path(tempfile.mkdtemp(prefix="driver-", dir=self.display.tmp))
        argv = ["WebKitWebDriver", f"--port={self.port}", *([f"--target={target}"] if target else [])]
        self.proc = Process(argv, env=self.display.env, workdir=workdir, name="webdriver")

        def ready():
            if not self.proc.alive():
                raise HarnessError("WebKitWebDriver exited: " + self.proc.stderr_text())
            try:
                self.request("GET", "/status", timeout=1)
                return True
            except (OSError, HarnessError):
                return False
        wait_until(ready, START_TIMEOUT, interval=0.05, what="WebKitWebDriver")
        return self

    def stop(self):
        if self.proc:
            self.proc.stop()

    def log_text(self) -> str:
        """The driver's stderr; in launch mode the app's stderr lands here too."""
        return self.proc.stderr_text() if self.proc else ""

    def request(self, method: str, path: str, body=None, timeout: float = HTTP_TIMEOUT):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                payload = json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as e:
            try:
                value = json.loads(e.read()).get("value", {})
            except ValueError:
                value = {}
            raise WebDriverError(value.get("error", "unknown error"), value.get("message", str(e)), e.code) from None
        except TimeoutError:
            raise HarnessError(f"WebDriver {method} {path} got no answer in {timeout} s") from None
        return payload.get("value")

    def new_session(self, binary_path: Path | str | None = None, args=(), timeout: float = START_TIMEOUT) -> "Session":
        path = Path(binary_path).resolve() if binary_path else binary()
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": str(path), "args": [str(a) for a in args]}}}}
        value = self.request("POST", "/session", caps, timeout=timeout)
        return Session(self, value["sessionId"], value.get("capabilities", {}), path)


class Session:
    def __init__(self, driver: WebDriver, session_id: str, capabilities: dict, binary_path: Path):
        self.driver = driver
        self.binary = binary_path
        self.id = session_id
        self.capabilities = capabilities
        self.deleted = False

    def _cmd(self, method: str, path: str, body=None, timeout: float = HTTP_TIMEOUT):
        return self.driver.request(method, f"/session/{self.id}{path}", body, timeout)

    def _wrap(self, value):
        if isinstance(value, dict) and ELEMENT_KEY in value:
            return Element(self, value[ELEMENT_KEY])
        if isinstance(value, list):
            return [self._wrap(v) for v in value]
        if isinstance(value, dict):
            return {k: self._wrap(v) for k, v in value.items()}
        return value

    @staticmethod
    def _unwrap(value):
        if isinstance(value, Element):
            return {ELEMENT_KEY: value.id}
        if isinstance(value, (list, tuple)):
            return [Session._unwrap(v) for v in value]
        return value

    def execute_sync(self, script: str, *args, timeout: float = HTTP_TIMEOUT):
        """Runs script as a function body; a returned Promise is awaited."""
        return self._wrap(self._cmd("POST", "/execute/sync",
                                    {"script": script, "args": self._unwrap(args)}, timeout))

    def execute_async(self, script: str, *args, timeout: float = HTTP_TIMEOUT):
        """Runs script; it answers by calling arguments[arguments.length - 1]."""
        return self._wrap(self._cmd("POST", "/execute/async",
                                    {"script": script, "args": self._unwrap(args)}, timeout))

    def set_timeouts(self, script: int | None = None, page_load: int | None = None, implicit: int | None = None):
        body = {k: v for k, v in (("script", script), ("pageLoad", page_load), ("implicit", implicit)) if v is not None}
        self._cmd("POST", "/timeouts", body)

    def find(self, css: str) -> "Element":
        return self._wrap(self._cmd("POST", "/element", {"using": "css selector", "value": css}))

    def find_all(self, css: str) -> list["Element"]:
        return self._wrap(self._cmd("POST", "/elements", {"using": "css selector", "value": css}))

    def wait_for(self, css: str, timeout: float = COMMAND_TIMEOUT) -> "Element":
        return wait_until(lambda: (self.find_all(css) or [None])[0], timeout, interval=0.1, what=f"element {css!r}")

    def active_element(self) -> "Element":
        return self._wrap(self._cmd("GET", "/element/active"))

    def title(self) -> str:
        return self._cmd("GET", "/title")

    def url(self) -> str:
        return self._cmd("GET", "/url")

    def navigate(self, url: str):
        self._cmd("POST", "/url", {"url": url})

    def refresh(self):
        self._cmd("POST", "/refresh", {})

    def window_rect(self) -> dict:
        return self._cmd("GET", "/window/rect")

    def keys(self, text: str):
        """Types text into the focused element with WebDriver key actions."""
        actions = []
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self._cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self._cmd("DELETE", "/actions")

    def screenshot(self, path) -> Path:
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(base64.b64decode(self._cmd("GET", "/screenshot")))
        return path

    def app_pid(self) -> int | None:
        """Launch mode: the pid of the executable WebKitWebDriver started."""
        for pid in descendants(self.driver.proc.pid):
            try:
                if Path(os.readlink(f"/proc/{pid}/exe")) == self.binary:
                    return pid
            except OSError:
                continue
        return None

    def close_window(self):
        """Closes the current browsing context: the view's close request."""
        self._cmd("DELETE", "/window")

    def delete(self, timeout: float = HTTP_TIMEOUT):
        if not self.deleted:
            self.deleted = True
            self._cmd("DELETE", "", timeout=timeout)


class Element:
    def __init__(self, session: Session, element_id: str):
        self.session = session
        self.id = element_id

    def __eq__(self, other):
        return isinstance(other, Element) and other.id == self.id

    def __hash__(self):
        return hash(self.id)

    def __repr__(self):
        return f"<Element {self.id}>"

    def _cmd(self, method: str, path: str, body=None):
        return self.session._cmd(method, f"/element/{self.id}{path}", body)

    def find(self, css: str) -> "Element":
        return self.session._wrap(self._cmd("POST", "/element", {"using": "css selector", "value": css}))

    def find_all(self, css: str) -> list["Element"]:
        return self.session._wrap(self._cmd("POST", "/elements", {"using": "css selector", "value": css}))

    def click(self):
        self._cmd("POST", "/click", {})

    def send_keys(self, text: str):
        self._cmd("POST", "/value", {"text": text})

    def clear(self):
        self._cmd("POST", "/clear", {})

    @property
    def text(self) -> str:
        return self._cmd("GET", "/text")

    @property
    def tag(self) -> str:
        return self._cmd("GET", "/name")

    @property
    def rect(self) -> dict:
        return self._cmd("GET", "/rect")

    @property
    def enabled(self) -> bool:
        return self._cmd("GET", "/enabled")

    @property
    def selected(self) -> bool:
        return self._cmd("GET", "/selected")

    @property
    def displayed(self) -> bool:
        return self._cmd("GET", "/displayed")

    def attribute(self, name: str):
        return self._cmd("GET", f"/attribute/{name}")

    def property(self, name: str):
        return self.session._wrap(self._cmd("GET", f"/property/{name}"))

    def css(self, name: str) -> str:
        return self._cmd("GET", f"/css/{name}")

    def screenshot(self, path) -> Path:
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(base64.b64decode(self._cmd("GET", "/screenshot")))
        return path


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
        """Starts the app, attaches a session once the app's automation
        endpoint listens, then (window=True) waits for the main window."""
        try:
            self.app.start()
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


# --------------------------------------------------------------------- xdnd


class XdndSource:
    """A minimal XDND drag source over Xlib (ctypes): offers text/uri-list
    and performs enter, position, drop on a target window."""

    XDND_VERSION = 5

    class XClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XSelectionRequestEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                    ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                    ("time", ctypes.c_ulong)]

    class XSelectionEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                    ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]

    class XEvent(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]

    ClientMessage, SelectionRequest, SelectionNotify = 33, 30, 31

    def __init__(self, display_name: str):
        path = ctypes.util.find_library("X11")
        if not path:
            raise HarnessError("libX11 not found")
        x = self.x = ctypes.CDLL(path)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise HarnessError(f"cannot open display {display_name}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.window = x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.atoms = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x.XDestroyWindow(self.dpy, self.window)
        self.x.XCloseDisplay(self.dpy)

    def atom(self, name: str) -> int:
        if name not in self.atoms:
            self.atoms[name] = self.x.XInternAtom(self.dpy, name.encode(), 0)
        return self.atoms[name]

    def _send(self, target: int, message: str, *data: int):
        ev = self.XClientMessageEvent(type=self.ClientMessage, window=target,
                                      message_type=self.atom(message), format=32)
        for i, value in enumerate(data):
            ev.data[i] = value
        self.x.XSendEvent(self.dpy, target, 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.dpy)

    def _xdnd_aware(self, window: int) -> bool:
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        self.x.XGetWindowProperty(self.dpy, window, self.atom("XdndAware"), 0, 1, 0, 0,
                                  ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count),
                                  ctypes.byref(after), ctypes.byref(data))
        if data:
            self.x.XFree(data)
        return count.value > 0

    def _next_event(self, deadline: float):
        fd = self.x.XConnectionNumber(self.dpy)
        while not self.x.XPending(self.dpy):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([fd], [], [], left)
        ev = self.XEvent()
        self.x.XNextEvent(self.dpy, ctypes.byref(ev))
        return ev

    def drop(self, target: int, uris: list[str], x: int, y: int, timeout: float) -> bool | None:
        if not self._xdnd_aware(target):
            return None
        payload = "".join(uri + "\r\n" for uri in uris).encode()
        uri_list, selection = self.atom("text/uri-list"), self.atom("XdndSelection")
        now = 0  # CurrentTime
        self.x.XSetSelectionOwner(self.dpy, selection, self.window, now)
        self._send(target, "XdndEnter", self.window, self.XDND_VERSION << 24, uri_list, 0, 0)
        self._send(target, "XdndPosition", self.window, 0, (x << 16) | y, now, self.atom("XdndActionCopy"))
        deadline = time.monotonic() + timeout
        accepted = dropped = False
        while time.monotonic() < deadline:
            ev = self._next_event(deadline)
            if ev is None:
                break
            if ev.type == self.ClientMessage:
                msg = ctypes.cast(ctypes.byref(ev), ctypes.POINTER(self.XClientMessageEvent)).contents
                if msg.message_type == self.atom("XdndStatus") and not dropped:
                    accepted = bool(msg.data[1] & 1)
                    if not accepted:
                        self._send(target, "XdndLeave", self.window, 0, 0, 0, 0)
                        return False
                    self._send(target, "XdndDrop", self.window, 0, now, 0, 0)
                    dropped = True
                elif msg.message_type == self.atom("XdndFinished"):
                    return bool(msg.data[1] & 1)
            elif ev.type == self.SelectionRequest:
                req = ctypes.cast(ctypes.byref(ev), ctypes.POINTER(self.XSelectionRequestEvent)).contents
                reply = self.XSelectionEvent(type=self.SelectionNotify, requestor=req.requestor,
                                             selection=req.selection, target=req.target, time=req.time)
                if req.target == uri_list:
                    self.x.XChangeProperty(self.dpy, req.requestor, req.property, uri_list, 8, 0,
                                           payload, len(payload))
                    reply.property = req.property
                elif req.target == self.atom("TARGETS"):
                    targets = (ctypes.c_ulong * 1)(uri_list)
                    self.x.XChangeProperty(self.dpy, req.requestor, req.property, self.atom("ATOM"), 32, 0,
                                           ctypes.cast(targets, ctypes.c_char_p), 1)
                    reply.property = req.property
                self.x.XSendEvent(self.dpy, req.requestor, 0, 0, ctypes.byref(reply))
                self.x.XFlush(self.dpy)
        if not dropped:
            self._send(target, "XdndLeave", self.window, 0, 0, 0, 0)
        return dropped


# ---------------------------------------------------------------- test case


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
    display: Display

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Registered first, so it runs last: after the class's apps ended.
        cls.addClassCleanup(SanitizerReports().check, f"the class {cls.__name__}")
        cls.display = Display(cls.screen, cls.window_manager).start()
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
