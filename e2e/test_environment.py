"""The process and its environment: a runtime directory that cannot be used,
no session bus, a page hung at the end; and that nothing of the app is left
once it has ended."""

import os
import re
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

import other_user
from harness import MirovaneTestCase, descendants, run, wait_until, web_processes

LAUNCH_FAILURE = "Mirovane 창을 실행하지 못했습니다.: "
PRIVATE_RUNTIME = re.compile(r"warning: XDG_RUNTIME_DIR .*; using (/\S+) until the application ends")


def _stat_fields(pid: int) -> list[str] | None:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return stat[stat.rindex(")") + 2:].split()


def running(pid: int, start_time: str | None = None) -> bool:
    """Alive and not a zombie (and, given start_time, still the same process)."""
    fields = _stat_fields(pid)
    if fields is None or fields[0] in ("Z", "X"):
        return False
    return start_time is None or fields[19] == start_time


def tree_of(pid: int) -> dict[int, str]:
    """The app and everything it started, each with its start time, so that
    a reused process id is never taken for one of them."""
    out = {}
    for p in [pid, *descendants(pid)]:
        fields = _stat_fields(p)
        if fields:
            out[p] = fields[19]
    return out


def processes_with_home(home: str) -> list[tuple[int, str]]:
    """Running processes whose environment names this test's private HOME:
    whatever the app started, however it detached itself (an autolaunched
    bus, say)."""
    needle = b"\0HOME=" + os.fsencode(home) + b"\0"
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or not running(int(entry)):
            continue
        try:
            environ = b"\0" + Path(f"/proc/{entry}/environ").read_bytes()
            cmdline = Path(f"/proc/{entry}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if needle in environ:
            found.append((int(entry), cmdline.strip()))
    return found


def listing(path: Path) -> list[str]:
    if not path.is_dir():
        return []
    # dconf's shared cache of the session's settings is every program's.
    return sorted(str(p.relative_to(path)) for p in path.rglob("*")
                  if p.relative_to(path).parts[0] != "dconf")


class Leftovers:
    """What an app started in a fresh HOME (with its own runtime and
    temporary directories) could leave behind."""

    def __init__(self, test: MirovaneTestCase, extra_env: dict | None = None):
        self.env = test.display.new_home()
        self.home = self.env["HOME"]
        self.runtime = Path(self.env["XDG_RUNTIME_DIR"])
        self.tmp = Path(self.home) / "tmp"
        self.tmp.mkdir()
        self.env["TMPDIR"] = str(self.tmp)
        self.env.update(extra_env or {})
        self.tree: dict[int, str] = {}

    def note_tree(self, app):
        self.tree.update(tree_of(app.pid))

    def check_nothing_left(self, test: MirovaneTestCase, runtime: Path | None = None, limit: float = 5):
        runtime = runtime or self.runtime

        def left():
            procs = [p for p, start in self.tree.items() if running(p, start)]
            return procs, processes_with_home(self.home)
        try:
            wait_until(lambda: left() == ([], []), limit, what="every process of the app to end")
        except Exception:
            procs, homed = left()
            described = [(p, Path(f"/proc/{p}/cmdline").read_bytes()[:120]) for p in procs if running(p)]
            test.fail(f"still running {limit} s after the app ended: {described} {homed}")
        test.assertEqual(listing(runtime), [], f"left in the runtime directory {runtime}")
        test.assertEqual(listing(self.tmp), [], "left in the temporary directory")


def cpu_ticks(pids) -> int:
    total = 0
    for pid in pids:
        fields = _stat_fields(pid)
        if fields:
            total += int(fields[11]) + int(fields[12])
    return total


class RuntimeDirectory(MirovaneTestCase):
    """XDG_RUNTIME_DIR that cannot be used: the app runs on a private
    runtime directory of its own, says so, and removes it at the end."""

    def _full_dir(self) -> Path | None:
        full = Path(tempfile.mkdtemp(prefix="full-", dir=self.display.tmp))
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k,mode=700", "tmpfs", str(full)],
                              capture_output=True)
        if done.returncode != 0:
            return None
        self.addCleanup(subprocess.run, ["umount", "-l", str(full)], capture_output=True)
        fd = os.open(full / "fill", os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        return full

    def test_an_unusable_runtime_directory_gives_way_to_a_private_one(self):
        base = Path(tempfile.mkdtemp(prefix="rt-", dir=self.display.tmp))
        (base / "a-file").write_text("x")
        (base / "open").mkdir(mode=0o755)
        (base / "open").chmod(0o755)
        # Sockets made in it would not fit their length limit.
        deep = base / ("d" * 90)
        deep.mkdir(mode=0o700)
        cases = {
            "missing": str(base / "missing"),
            "a file": str(base / "a-file"),
            "open to others": str(base / "open"),
            "relative": "runtime",
            "too long for sockets": str(deep),
            "empty": "",
            "unset": None,
            "full": "full",
        }
        for name, value in cases.items():
            with self.subTest(XDG_RUNTIME_DIR=name):
                if value == "full":
                    full = self._full_dir()
                    if full is None:
                        self.skipTest("no tmpfs can be mounted here to make a full directory")
                    value = str(full)
                    before = listing(full)
                leftovers = Leftovers(self, {"XDG_RUNTIME_DIR": value})
                app = self.start_app(env=leftovers.env)
                leftovers.note_tree(app)
                warning = PRIVATE_RUNTIME.search(app.stderr_text())
                self.assertIsNotNone(warning, app.stderr_text())
                private = Path(warning.group(1))
                self.assertTrue(private.is_dir())
                self.assertEqual(private.stat().st_mode & 0o777, 0o700)
                self.assertEqual(private.parent, leftovers.tmp)

                app.close()
                self.assertEqual(app.wait_exit(20), 0, app.stderr_text())
                self.assertFalse(private.exists(), "the private runtime directory outlived the app")
                leftovers.check_nothing_left(self)
                if name == "full":
                    self.assertEqual(listing(full), before)
                elif value and value.startswith("/"):
                    self.assertFalse((Path(value) / ".flatpak").exists())

    def test_without_any_usable_runtime_directory_it_exits_101_with_the_report(self):
        missing = Path(tempfile.mkdtemp(prefix="rt-", dir=self.display.tmp)) / "missing"
        leftovers = Leftovers(self, {"XDG_RUNTIME_DIR": str(missing)})
        # Nowhere to make a private one either: a temporary directory too
        # long a path for sockets, a cache directory that is a file.
        leftovers.env["TMPDIR"] = "/tmp/" + "t" * 100
        blocked = Path(leftovers.home) / "cache-is-a-file"
        blocked.write_text("")
        leftovers.env["XDG_CACHE_HOME"] = str(blocked)
        app = self.start_app(env=leftovers.env, wait=False)
        self.assertEqual(app.wait_exit(20), 101, app.stderr_text())
        self.assertRegex(app.stderr_text(), re.escape(LAUNCH_FAILURE) + "no usable runtime directory: "
                         rf"XDG_RUNTIME_DIR \({re.escape(str(missing))}\) cannot be used: .*, and no private one")
        self.assertFalse(missing.exists())
        leftovers.check_nothing_left(self)

    def test_an_engine_failure_at_start_up_ends_with_the_report_and_101(self):
        # A bus address in a folder that does not exist: the web sandbox
        # cannot start its bus proxy, a fatal error inside the engine.
        nowhere = Path(tempfile.mkdtemp(prefix="bus-", dir=self.display.tmp)) / "missing" / "bus"
        leftovers = Leftovers(self, {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={nowhere}"})
        app = self.start_app(env=leftovers.env, wait=False)
        status = app.wait_exit(30)
        leftovers.note_tree(app)
        stderr = app.stderr_text()
        self.assertEqual(status, 101, stderr)
        self.assertRegex(stderr, r"fatal error on thread '[^']+':\n.*dbus-proxy")
        leftovers.check_nothing_left(self)


def gl_drivers(pid: int) -> set[str]:
    """The GL drivers a process has loaded."""
    return set(re.findall(r"/([\w-]+_dri\.so)$", Path(f"/proc/{pid}/maps").read_text(), re.M))


def environ(pid: int) -> dict[str, str]:
    entries = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    return dict(e.decode().split("=", 1) for e in entries if b"=" in e)


class GlDriverOnlyWhereItDraws(MirovaneTestCase):
    """The app's own process loads no GL driver; its web process, which
    needs a display, finds the driver as the user's environment names it."""

    def test_only_the_web_process_loads_the_gl_driver(self):
        mesa = "/usr/share/glvnd/egl_vendor.d/50_mesa.json"
        for vendors in (None, mesa):
            with self.subTest(vendors=vendors):
                both = self.start_session(env={"__EGL_VENDOR_LIBRARY_FILENAMES": vendors})
                try:
                    wait_until(lambda: both.session.execute_sync(
                        "return document.getElementById('root').childElementCount > 0"), 10,
                        what="the interface to mount")
                    pids = web_processes(both.app)
                    self.assertTrue(pids, "no web content process found")
                    self.assertEqual(gl_drivers(both.app.pid), set())
                    for pid in pids:
                        self.assertTrue(gl_drivers(pid), "the web process has no GL driver")
                        self.assertEqual(environ(pid).get("__EGL_VENDOR_LIBRARY_FILENAMES"), vendors)
                    self.assertNotIn("in a row", both.app.stderr_text())
                finally:
                    both.stop()


class BusOfItsOwn(MirovaneTestCase):
    """Without a session bus the app runs one of its own. In a runtime
    directory of its own that bus sits where a session bus is looked for,
    so the toolkit and what the app starts find it without an address, and
    the sandbox starts no bus proxy for a bus that carries nothing."""

    def test_its_own_bus_in_its_own_runtime_directory_needs_no_proxy(self):
        cases = {
            "runtime directory of its own": ({"XDG_RUNTIME_DIR": None}, False),
            "the user's runtime directory": ({}, True),
        }
        for name, (env, proxied) in cases.items():
            with self.subTest(name):
                both = self.start_session(env={"DBUS_SESSION_BUS_ADDRESS": None, **env})
                try:
                    wait_until(lambda: both.session.execute_sync(
                        "return document.getElementById('root').childElementCount > 0"), 10,
                        what="the interface to mount")
                    tree = [Path(f"/proc/{p}/cmdline").read_bytes() for p in descendants(both.app.pid)
                            if Path(f"/proc/{p}/cmdline").exists()]
                    self.assertTrue(any(b"dbus-daemon" in c for c in tree), "no bus of its own")
                    self.assertEqual(any(b"xdg-dbus-proxy" in c for c in tree), proxied)
                    # What the engine gave its web process to go by.
                    pids = web_processes(both.app)
                    self.assertTrue(pids, "no web content process found")
                    for pid in pids:
                        address = environ(pid).get("DBUS_SESSION_BUS_ADDRESS")
                        self.assertEqual(address is not None, proxied, address)
                    self.assertNotIn("in a row", both.app.stderr_text())
                    self.assertNotIn("autolaunch", both.app.stderr_text().lower())
                finally:
                    both.stop()


class NothingLeftBehind(MirovaneTestCase):
    """After every normal end: no process of the app, no file it made in the
    runtime or temporary directory (its web data it keeps on purpose)."""

    def _ctrl_q(self, both):
        self.display.windowactivate(both.app.window)
        self.display.key("ctrl+q")

    def _hang_page(self, both):
        # Started after the script's answer is on its way back.
        both.session.execute_sync("setTimeout(() => { for (;;) {} }, 200); return true")
        pids = web_processes(both.app)
        start = cpu_ticks(pids)
        wait_until(lambda: cpu_ticks(pids) - start > 50, 20, what="the page to spin in its loop")
        both.app.close()

    def _stop_web_process(self, both):
        pids = web_processes(both.app)
        self.assertTrue(pids, "no web content process found")
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)
        both.app.close()

    def test_nothing_of_the_app_outlives_its_normal_end(self):
        ends = {
            "window manager close": ({}, lambda both: both.app.close()),
            "Quit (Ctrl+Q)": ({}, self._ctrl_q),
            "the view's close request": ({}, lambda both: both.session.close_window()),
            "page hung in a script loop": ({}, self._hang_page),
            "web process stopped": ({}, self._stop_web_process),
            "no session bus": ({"DBUS_SESSION_BUS_ADDRESS": None}, lambda both: both.app.close()),
            "no session bus, no runtime directory": (
                {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": None}, lambda both: both.app.close()),
            **{name: ({}, lambda both, sig=sig: os.kill(both.app.pid, sig))
               for name, sig in [("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT),
                                 ("SIGHUP", signal.SIGHUP)]},
        }
        for how, (env, end) in ends.items():
            with self.subTest(end=how):
                leftovers = Leftovers(self, env)
                both = self.start_session(env=leftovers.env)
                wait_until(lambda: both.session.execute_sync("return document.readyState") == "complete",
                           10, what="the page to load")
                wait_until(lambda: web_processes(both.app), 10, what="the web content process")
                leftovers.note_tree(both.app)
                end(both)
                self.assertEqual(both.app.wait_exit(20), 0, both.app.stderr_text())
                both.driver.stop()
                leftovers.check_nothing_left(self)

    def test_starts_leave_no_sandbox_records(self):
        # One runtime directory for several starts, as a user's session has.
        leftovers = Leftovers(self)
        for _ in range(3):
            app = self.start_app(env=leftovers.env)
            wait_until(lambda: web_processes(app), 10, what="the web content process")
            leftovers.note_tree(app)
            self.assertTrue(listing(leftovers.runtime), "the sandbox made nothing to check for")
            app.close()
            self.assertEqual(app.wait_exit(20), 0, app.stderr_text())
            leftovers.check_nothing_left(self)


# Run as another user: swaps every private runtime folder that appears in
# the shared folder for one of its own whose webkitgtk is a link to the
# victim folder.
SWAPPER = """
import os, sys, time
shared, victim = sys.argv[1], sys.argv[2]
deadline = time.monotonic() + 60
swapped = 0
while time.monotonic() < deadline:
    for name in os.listdir(shared):
        if name.startswith("app.mirovane.mirovane-") and not os.path.islink(os.path.join(shared, name, "webkitgtk")):
            try:
                os.rename(os.path.join(shared, name), os.path.join(shared, f"taken-{swapped}"))
                os.mkdir(os.path.join(shared, name), 0o777)
                os.symlink(victim, os.path.join(shared, name, "webkitgtk"))
                swapped += 1
                print("swapped", name, flush=True)
            except OSError as e:
                print("failed", e, flush=True)
    time.sleep(0.005)
"""


class PlantedLinks(MirovaneTestCase):
    """What the app removes at the end, it removes in folders it opened
    itself, never through a link, and only what it made."""

    def victim(self) -> Path:
        victim = Path(tempfile.mkdtemp(prefix="victim-", dir=self.display.tmp))
        victim.chmod(0o700)
        for name in ("precious", "bus", "a11y-proxy-ABCDEF"):
            (victim / name).write_text("keep me")
        return victim

    def test_another_users_writable_temporary_folder_is_no_base(self):
        user = other_user.ensure()
        victim = self.victim()
        shared = Path(tempfile.mkdtemp(prefix="shared-", dir=self.display.tmp))
        os.chown(shared, user.pw_uid, user.pw_gid)
        shared.chmod(0o777)
        swapper = other_user.start(["/usr/bin/python3", "-c", SWAPPER, str(shared), str(victim)],
                                   {"PATH": "/usr/bin:/bin"}, shared, "swapper")
        self.addCleanup(swapper.stop)
        leftovers = Leftovers(self, {"XDG_RUNTIME_DIR": None, "TMPDIR": str(shared)})
        app = self.start_app(env=leftovers.env)
        wait_until(lambda: web_processes(app), 20, what="the web content process")
        private = Path(PRIVATE_RUNTIME.search(app.stderr_text()).group(1))
        self.assertNotEqual(private.parent, shared)
        self.assertEqual(private.parent, Path(leftovers.home) / ".cache")
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait_exit(20), 0, app.stderr_text())
        self.assertEqual(sorted(p.name for p in victim.iterdir()), ["a11y-proxy-ABCDEF", "bus", "precious"])
        self.assertFalse(private.exists())

    def test_a_link_planted_in_the_runtime_folder_is_not_followed(self):
        victim = self.victim()
        leftovers = Leftovers(self)
        app = self.start_app(env=leftovers.env)
        webkit = leftovers.runtime / "webkitgtk"
        wait_until(lambda: web_processes(app) and webkit.is_dir() and any(webkit.iterdir()), 20,
                   what="the web process in its sandbox")
        app.round_trip()
        webkit.rename(leftovers.runtime / "moved")
        webkit.symlink_to(victim)
        (leftovers.runtime / ".flatpak").mkdir(exist_ok=True)
        planted = leftovers.runtime / ".flatpak" / f"webkit-{app.pid}-planted"
        planted.symlink_to(victim)
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait_exit(20), 0, app.stderr_text())
        self.assertEqual(sorted(p.name for p in victim.iterdir()), ["a11y-proxy-ABCDEF", "bus", "precious"])
        # The link itself, a record of this run, goes.
        self.assertFalse(planted.is_symlink())


def dead_pid() -> int:
    """The id of a process that has ended."""
    done = subprocess.Popen(["true"])
    done.wait()
    return done.pid


class KilledRunsLeaveNothingForLong(MirovaneTestCase):
    """A run killed outright leaves its files; the next start removes them,
    and only them: never another user's, never a running one's."""

    def test_the_next_start_removes_what_a_killed_run_left(self):
        leftovers = Leftovers(self)
        runs = []
        # One after the other: a second launch would hand over to the first.
        for env in ({}, {"XDG_RUNTIME_DIR": None}):
            app = self.start_app(env={**leftovers.env, **env})
            wait_until(lambda: web_processes(app), 20, what="the web content process")
            if not env:
                wait_until(lambda: any(p.name.startswith(f"webkit-{app.pid}-")
                                       for p in (leftovers.runtime / ".flatpak").glob("*")), 20,
                           what="the sandbox's records")
            leftovers.note_tree(app)
            runs.append(app)
            os.kill(app.pid, signal.SIGKILL)
            app.wait_exit(20)
        private = Path(PRIVATE_RUNTIME.search(runs[1].stderr_text()).group(1))
        # As a killed run's tray pictures would be; another user's and a
        # running process's stay.
        dead = dead_pid()
        (leftovers.runtime / f"shell-tray-{dead}-AbCdEf").mkdir()
        (leftovers.runtime / f"shell-tray-{dead}-AbCdEf" / "icon.png").write_bytes(b"x")
        others = leftovers.runtime / f"shell-tray-{dead}-Others"
        others.mkdir()
        os.chown(others, other_user.ensure().pw_uid, -1)
        running = leftovers.runtime / f"shell-tray-{os.getpid()}-Living"
        running.mkdir()
        killed = [p for p in listing(leftovers.runtime) if not p.startswith(("shell-tray-", "webkitgtk"))]
        self.assertTrue(killed, "the killed run left nothing to check for")
        self.assertTrue(private.is_dir())

        app = self.start_app(env=leftovers.env)
        wait_until(lambda: not private.exists() and not (leftovers.runtime / f"shell-tray-{dead}-AbCdEf").exists()
                   and not [p for p in listing(leftovers.runtime / ".flatpak")
                            if p.startswith((f"webkit-{runs[0].pid}-", f"webkit-{runs[1].pid}-"))],
                   20, what="the killed runs' files to go")
        self.assertTrue(others.is_dir() and running.is_dir())
        others.rmdir()
        running.rmdir()
        app.close()
        self.assertEqual(app.wait_exit(20), 0, app.stderr_text())
        leftovers.check_nothing_left(self)


class FailedStartLeavesNothing(MirovaneTestCase):
    """The stock window manager holds Alt+Space: start-up fails after the
    window and its web view exist, and still nothing is left."""

    window_manager = "stock"

    def test_a_failed_start_up_leaves_nothing(self):
        for env in ({}, {"DBUS_SESSION_BUS_ADDRESS": None}):
            with self.subTest(no_bus=bool(env)):
                leftovers = Leftovers(self, env)
                app = self.start_app(env=leftovers.env, wait=False)
                wait_until(lambda: web_processes(app) or not app.alive(), 20, what="the web content process")
                leftovers.note_tree(app)
                self.assertEqual(app.wait_exit(20), 101, app.stderr_text())
                self.assertIn("Unable to register hotkey", app.stderr_text())
                leftovers.check_nothing_left(self)


if __name__ == "__main__":
    unittest.main()
