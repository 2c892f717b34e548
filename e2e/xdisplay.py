"""Xvfb, a window manager and a session D-Bus: the display the tests run on."""

from __future__ import annotations

import os
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

from processes import COMMAND_TIMEOUT, START_TIMEOUT, HarnessError, Process, run, wait_until
from xdnd import XdndSource
from xlib import XConnection


OPENBOX_RC = Path(__file__).resolve().parent / "openbox" / "rc.xml"
STOCK_OPENBOX_RC = Path("/etc/xdg/openbox/rc.xml")
README = Path(__file__).resolve().parent.parent / "README.md"
# Window managers Debian ships, each started on its stock configuration
# (nothing in the fresh HOME): the command that starts it.
WINDOW_MANAGERS = {
    "openbox": ["openbox"],
    # Compositing is its own matter, and costly in software under Xvfb.
    "xfwm4": ["xfwm4", "--compositor=off"],
    "fluxbox": ["fluxbox"],
    "i3": ["i3"],
    "icewm": ["icewm"],
    "awesome": ["awesome"],
    "metacity": ["metacity"],
    "marco": ["marco"],
    "mutter": ["mutter", "--x11"],
    "kwin_x11": ["kwin_x11"],
}
# The README's name of each, where it differs.
README_NAMES = {"xfwm4": "xfwm4 (Xfce)", "icewm": "IceWM", "marco": "marco (MATE)", "mutter": "mutter (GNOME)",
                "kwin_x11": "KWin (KDE Plasma 5: KRunner)"}


def freeing_command(window_manager: str) -> str | None:
    """The README's command that frees Alt+Space on this window manager, if it lists one."""
    name = README_NAMES.get(window_manager, window_manager)
    found = re.search(r"^  - " + re.escape(name) + r":\n    `([^`]+)`$", README.read_text(), re.M)
    return found.group(1) if found else None
# How the X server repeats a held key: the first repeat after the delay,
# then one every interval (seconds). The server's defaults, set so that a
# test can rely on them.
KEY_REPEAT_DELAY, KEY_REPEAT_INTERVAL = 0.66, 0.04


@dataclass(frozen=True)
class Geometry:
    x: int
    y: int
    width: int
    height: int


class Display:
    """Xvfb on a free display number, a window manager, a session D-Bus and a
    private HOME with XDG directories, so tests never touch the user's data."""

    def __init__(self, screen: str = "1920x1080x24", window_manager: str | None = "test",
                 free_alt_space: bool = False):
        """window_manager: "test" (openbox without its Alt+Space binding),
        "stock" (openbox's own configuration), None, or a name of
        WINDOW_MANAGERS (that window manager on its stock configuration);
        free_alt_space then runs the README's command that frees Alt+Space
        there, as a user would."""
        if window_manager not in ("test", "stock", None, *WINDOW_MANAGERS):
            raise ValueError(f"window_manager must be 'test', 'stock', None or one of {sorted(WINDOW_MANAGERS)}, "
                             f"not {window_manager!r}")
        self.screen = screen
        self.window_manager = window_manager
        self.free_alt_space = free_alt_space
        self.tmp: Path | None = None
        self.name = ""
        self.env: dict[str, str] = {}
        self._procs: list[Process] = []
        self.bus: Process | None = None  # the session D-Bus daemon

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
            if self.window_manager in ("test", "stock"):
                self._start_openbox()
            elif self.window_manager:
                self._start_window_manager(self.window_manager)
                if self.free_alt_space:
                    self.run_freeing_command()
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
                            "-nolisten", "tcp", "-noreset",
                            "-ardelay", str(round(KEY_REPEAT_DELAY * 1000)),
                            "-arinterval", str(round(KEY_REPEAT_INTERVAL * 1000))],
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
                            "DBUS_SESSION_BUS_ADDRESS", "WEBKIT_INSPECTOR_SERVER",
                            "GTK_IM_MODULE", "GTK_IM_MODULE_FILE", "IBUS_ADDRESS")}
        env.update({
            "DISPLAY": self.name,
            "GDK_BACKEND": "x11",
            # Software GL compositing costs a core for seconds under Xvfb and
            # makes element screenshots come back black.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
            # The toolkit's own input method, whatever is installed (an
            # installed IBus is the default for every locale) or set in the
            # caller's session; the input method tests bring their own.
            "GTK_IM_MODULE": "gtk-im-context-simple",
        })
        env.setdefault("LANG", "C.UTF-8")
        return env

    def _start_dbus(self):
        bus = Process(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                      env=self.env, workdir=self.tmp, name="dbus")
        self._procs.append(bus)
        self.bus = bus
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

    def _start_window_manager(self, name: str):
        workdir = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=self.tmp))
        try:
            wm = Process(WINDOW_MANAGERS[name], env=self.env, workdir=workdir, name=name)
        except FileNotFoundError:
            raise unittest.SkipTest(f"{name} is not installed") from None
        self._procs.append(wm)

        def ready():
            if not wm.alive():
                raise HarnessError(f"{name} exited: " + wm.stderr_text())
            check = re.search(r"window id # (0x[0-9a-fA-F]+)", self.root_property("_NET_SUPPORTING_WM_CHECK"))
            if not check:
                return False
            # Named once it has set itself up (the name is what it announces).
            named = run(["xprop", "-id", check.group(1), "_NET_WM_NAME"], self.env, check=False).stdout
            return '"' in named
        wait_until(ready, START_TIMEOUT, what=name)
        self.window_manager_process = wm
        if name == "i3":
            # On a fresh profile i3 first asks, in a floating window that
            # holds the keyboard, whether to write a configuration; the user
            # keeps the defaults (Escape).
            def question():
                return self.xdotool("search", "--name", r"^\[i3 con\] floatingcon ", check=False).split()
            wait_until(question, START_TIMEOUT, what="i3's first-start question")
            wait_until(lambda: self.key("Escape") or not question(), START_TIMEOUT, interval=0.5,
                       what="i3's first-start question to close")

    def alt_space_held(self) -> bool:
        with XConnection(self.name) as x:
            return x.alt_space_held()

    def run_freeing_command(self):
        """The README's command for this window manager, as a user runs it
        on a desktop that is up: once the window manager holds Alt+Space."""
        command = freeing_command(self.window_manager)
        if command is None:
            raise HarnessError(f"the README lists no command that frees Alt+Space on {self.window_manager}")
        wait_until(self.alt_space_held, START_TIMEOUT, what=f"{self.window_manager} to hold Alt+Space")
        # The profile the window manager wrote at its start is older than the
        # user's edit: a change within the same second of a file's time goes
        # unseen by those that reload only changed files (fluxbox).
        wait_until(lambda: self._newest_in_home() < time.time() - 1.1, START_TIMEOUT,
                   what=f"{self.window_manager}'s fresh profile to settle")
        run(["sh", "-c", command], self.env, timeout=COMMAND_TIMEOUT + 10)
        wait_until(lambda: not self.alt_space_held(), START_TIMEOUT,
                   what=f"the README's command to free Alt+Space on {self.window_manager}")

    def _newest_in_home(self) -> float:
        newest = 0.0
        for folder, _, files in os.walk(self.env["HOME"]):
            for name in files:
                try:
                    newest = max(newest, os.lstat(os.path.join(folder, name)).st_mtime)
                except FileNotFoundError:
                    pass
        return newest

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

    def pixels(self, window: str = "root", crop: Geometry | None = None) -> bytes:
        """The window's picture (of the part crop gives, in window coordinates) as raw RGB."""
        area = ["-crop", f"{crop.width}x{crop.height}+{crop.x}+{crop.y}"] if crop else []
        try:
            shot = subprocess.run(["import", "-window", window, *area, "-depth", "8", "rgb:-"], env=self.env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"import timed out taking window {window}'s picture") from None
        if shot.returncode != 0:
            raise HarnessError(f"import failed on window {window}: {shot.stderr.decode(errors='replace')}")
        return shot.stdout

    def image_spread(self, path) -> float:
        """Standard deviation of an image's grey levels: 0 for a plain-coloured one."""
        out = run(["convert", path, "-colorspace", "gray", "-format", "%[fx:standard_deviation]", "info:"],
                  self.env)
        return float(out.stdout)

    def drop_files(self, wid: str, paths, x: int, y: int, timeout: float = 10) -> bool | None:
        """Drags files onto window wid at root coordinates (x, y) through the
        XDND protocol, as a file manager would. Returns whether the target
        accepted the drop, or None when the window takes no drops at all."""
        with XdndSource(self.name) as source:
            return source.drop(int(wid), [Path(p).resolve().as_uri() for p in paths], x, y, timeout)
