"""The harness's ground: where things are, how long it waits, and the
child processes it starts, each in a process group of its own and killed
at teardown."""

from __future__ import annotations

import atexit
import ctypes
import os
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path


ROOT = Path(__file__).resolve().parent.parent
ARTIFACTS = ROOT / "build" / "e2e-artifacts"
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

    def __init__(self, argv, env, workdir: Path, name: str, pass_fds=(), stdout=None, preexec=None):
        self.name = name
        self.argv = [str(a) for a in argv]
        self.stdout_path = workdir / f"{name}.out"
        self.stderr_path = workdir / f"{name}.err"
        out = stdout if stdout is not None else open(self.stdout_path, "wb")
        with open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(
                self.argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                start_new_session=True, pass_fds=pass_fds, cwd=workdir,
                preexec_fn=_die_with_harness if preexec is None else lambda: (_die_with_harness(), preexec()))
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


def xwininfo(args, env, window: str | None = None) -> subprocess.CompletedProcess:
    """xwininfo ARGS. It also walks windows other than the one asked about
    (parents, a tree) and fails when one goes meanwhile, as tray icons and
    the window manager's frames do: then it is asked again, unless the
    window asked about has itself gone."""
    for _ in range(20):
        done = run(["xwininfo", *args], env, check=False)
        if done.returncode == 0:
            return done
        if window is not None and hex(int(window, 0)) in done.stderr.lower():
            break
    raise HarnessError(f"xwininfo {' '.join(map(str, args))} exited {done.returncode}: {done.stderr.strip()}")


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
