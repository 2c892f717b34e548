"""Development mode: the dev build against a real Vite development server
(its page, its commands, hot reload, console lines, the help page while the
server is down), the release-like build shown that server's page, and
./dev.sh starting and ending both processes.

The UI these tests serve and edit is a copy in a temporary folder under
build/, never the repository's own src/. Port 1420 is fixed in the
configuration, so every test that needs it holds one machine-wide lock."""

import fcntl
import os
import re
import shutil
import signal
import socket
import tempfile
import time
import urllib.request
from pathlib import Path

from harness import (ROOT, START_TIMEOUT, HarnessError, MirovaneTestCase, Process, descendants,
                     run, wait_until)
import other_user
from test_bridge import HEALTH, invoke_script

DEV_BIN = Path(os.environ.get("MIROVANE_DEV_BIN") or ROOT / "build" / "dev" / "mirovane")
PORT = 1420
DEV_URL = f"http://127.0.0.1:{PORT}/"
HEADER = "자율 에이전트와 IDE 오케스트레이터"
# Other runs of these tests on the same machine wait for the port.
PORT_LOCK_WAIT = 900


class PortLock:
    def __init__(self):
        self.file = open(Path(tempfile.gettempdir()) / f"mirovane-dev-port-{PORT}.lock", "w")

    def acquire(self):
        def taken():
            try:
                fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False
        wait_until(taken, PORT_LOCK_WAIT, interval=0.5, what=f"the lock on port {PORT}")
        if port_open():
            # Never keep the others waiting for a port nobody can have.
            self.release()
            raise HarnessError(f"port {PORT} is taken by a program these tests did not start")

    def release(self):
        if not self.file.closed:
            fcntl.flock(self.file, fcntl.LOCK_UN)
            self.file.close()


def port_open() -> bool:
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
        return True
    except OSError:
        return False


def ui_copy() -> Path:
    """The UI's sources in a folder of their own under build/, where the
    repository's node_modules still resolves."""
    (ROOT / "build").mkdir(exist_ok=True)
    copy = Path(tempfile.mkdtemp(prefix="dev-ui-", dir=ROOT / "build"))
    for name in ["index.html", "package.json", "vite.config.ts", "tsconfig.json"]:
        shutil.copy2(ROOT / name, copy / name)
    shutil.copytree(ROOT / "src", copy / "src")
    return copy


class DevServer:
    def __init__(self, ui: Path):
        self.ui = ui
        self.proc: Process | None = None

    def start(self) -> "DevServer":
        vite = ROOT / "node_modules" / ".bin" / "vite"
        if not vite.exists():
            raise HarnessError(f"no {vite}: run `npm ci` first")
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        # The Node.js that deps.sh installed when the system's is too old.
        tool_node = ROOT / "build" / "tools" / "node" / "bin"
        if (tool_node / "node").exists():
            env["PATH"] = f"{tool_node}:{env.get('PATH', '')}"
        self.proc = Process([vite, "--host", "127.0.0.1", "--port", PORT, "--strictPort"], env,
                            self.ui, "vite")

        def answers():
            if not self.proc.alive():
                raise HarnessError(f"vite exited {self.proc.returncode}: {self.proc.stderr_text()}")
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/", timeout=5) as r:
                    return r.status == 200
            except OSError:
                return False
        wait_until(answers, 60, interval=0.2, what="the development server to answer")
        return self

    def stop(self):
        if self.proc:
            self.proc.stop()
            self.proc = None
        wait_until(lambda: not port_open(), 10, what=f"port {PORT} to be free")


class WithPort(MirovaneTestCase):
    """Holds the port lock and a copy of the UI for the whole class."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.lock = PortLock()
        cls.lock.acquire()
        cls.addClassCleanup(cls.lock.release)
        cls.ui = ui_copy()
        cls.addClassCleanup(shutil.rmtree, cls.ui, True)

    @classmethod
    def start_server(cls) -> DevServer:
        server = DevServer(cls.ui).start()
        cls.addClassCleanup(server.stop)
        return server

    def invoke(self, session, name, args=None):
        call = "window.__shell__.invoke(arguments[0], arguments[1])"
        return session.execute_sync(invoke_script(call), name, args if args is not None else {})

    def wait_help_page(self, session):
        """Waits for the page that says the server is not running; returns
        a reader of the page's text."""
        text = lambda: session.execute_unless_replaced(  # noqa: E731
            "return document.body ? document.body.innerText : ''", replaced="")
        wait_until(lambda: "development server is not running" in text(), START_TIMEOUT, interval=0.2,
                   what="the help page")
        return text

    def wait_header(self, session, timeout=START_TIMEOUT):
        # The help page gives way to the UI meanwhile.
        return wait_until(lambda: session.execute_unless_replaced(
            "const h = document.querySelector('h1'); return h ? h.textContent : null") == HEADER,
            timeout, interval=0.2, what="the UI's header")

    def dev_session(self):
        if not DEV_BIN.exists():
            raise HarnessError(f"no executable at {DEV_BIN} (build the dev preset)")
        return self.start_session(binary_path=DEV_BIN)


class DevBuildOnTheDevServer(WithPort):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A line of the page's own that the terminal must show, with its place.
        main = cls.ui / "src" / "main.tsx"
        main.write_text(main.read_text() + "\nconsole.info('mounted from', 'main', {n: 1});\n")
        cls.start_server()

    def test_page_comes_from_the_server_and_commands_are_answered(self):
        both = self.dev_session()
        session = both.session
        self.wait_header(session)
        self.assertEqual(session.url(), DEV_URL)
        self.assertEqual(session.execute_sync("return location.origin"), f"http://127.0.0.1:{PORT}")
        answers = {
            "daemon_status": {"ok": True, "value": HEALTH},
            "window.is_visible": {"ok": True, "value": True},
            "app.name": {"ok": True, "value": "Mirovane"},
            # The same grants as the packaged page, no more.
            "window.hide": {"ok": False, "error": "Command window.hide not allowed by ACL"},
            "hotkey.register": {"ok": False, "error": "Command hotkey.register not allowed by ACL"},
            "nope": {"ok": False, "error": "Command nope not found"},
        }
        for name, answer in answers.items():
            with self.subTest(name=name):
                self.assertEqual(self.invoke(session, name), answer)
        self.assertTrue(both.app.is_viewable())
        # What a bug report needs, at start.
        report = both.app.stderr_text()
        self.assertRegex(report, r"Mirovane 0\.1\.0 \(development build\) on GTK 3\.\d+\.\d+, "
                                 r"WebKitGTK 2\.\d+\.\d+, X11 session")

    def test_beside_a_running_release_build_it_says_why_it_cannot_start(self):
        # The release build holds the session's one instance and Alt+Space.
        # The dev build must not hand its launch over to it (the developer
        # would look at the release UI): it ends, naming the held hot-key.
        release = self.start_app()
        dev = self.start_app(binary_path=DEV_BIN, wait=False)
        self.assertEqual(dev.wait_exit(START_TIMEOUT), 101)
        self.assertIn("another program holds Alt+Space", dev.stderr_text())
        self.assertTrue(release.alive())

    def test_edited_component_shows_without_reload_and_keeps_typed_input(self):
        session = self.dev_session().session
        self.wait_header(session)
        field = session.find("input[type=text]")
        field.click()
        field.send_keys("반쯤 쓴 줄")
        session.execute_sync("window.__not_reloaded__ = true")

        view = self.ui / "src" / "StandaloneAgentView.tsx"
        original = view.read_text()
        self.addCleanup(view.write_text, original)
        self.assertIn("도구와 MCP", original)
        view.write_text(original.replace("도구와 MCP", "도구와 MCP 편집됨"))

        wait_until(lambda: session.execute_sync("return document.querySelector('aside h2').textContent")
                   == "도구와 MCP 편집됨", 20, interval=0.1, what="the edited text")
        self.assertEqual(session.execute_sync("return document.querySelector('input[type=text]').value"),
                         "반쯤 쓴 줄")
        self.assertIs(session.execute_sync("return window.__not_reloaded__ === true"), True)

    def test_edited_app_view_and_entry_script_keep_the_mode_and_the_requirement(self):
        session = self.dev_session().session
        self.wait_header(session)
        session.find("header button:nth-of-type(2)").click()
        session.find("section > label textarea").send_keys(" 추가")
        session.execute_sync("window.__not_reloaded__ = true")
        state = """
            const area = document.querySelector('section > label textarea');
            return [document.querySelector('header p').textContent, area && area.value,
                    document.documentElement.dataset.edited || null, window.__not_reloaded__ === true];
        """
        idea = "고객 목록 화면을 테마가 있는 완성본으로 구현 추가"
        # (file, text, replacement, what the page shows once the edit is in)
        edits = (
            ("AppView.tsx", ">Mirovane</p>", ">Mirovane 편집됨</p>", ["Mirovane 편집됨", idea, None, True]),
            ("main.tsx", "createRoot(rootElement);",
             "createRoot(rootElement);\ndocument.documentElement.dataset.edited = 'main';",
             ["Mirovane 편집됨", idea, "main", True]),
        )
        for name, text, replacement, shown in edits:
            with self.subTest(file=name):
                source = self.ui / "src" / name
                original = source.read_text()
                self.addCleanup(source.write_text, original)
                self.assertIn(text, original)
                source.write_text(original.replace(text, replacement, 1))
                wait_until(lambda: session.execute_sync(state)[2:3] == shown[2:3]
                           and session.execute_sync(state)[0] == shown[0], 20, interval=0.1,
                           what=f"the edit of {name}")
                self.assertEqual(session.execute_sync(state), shown)

    def test_console_messages_reach_the_terminal_with_their_place(self):
        both = self.dev_session()
        session = both.session
        self.wait_header(session)
        lines = lambda: both.app.stderr_text().splitlines()  # noqa: E731
        mounted = wait_until(lambda: [l for l in lines() if "mounted from" in l], 10,
                             what="the page's console line")
        self.assertRegex(mounted[0], r"^\[page\] info http://127\.0\.0\.1:1420/src/main\.tsx[^ ]*:\d+:\d+: "
                                     r'mounted from main \{"n":1\}$')
        # Page text never drives the terminal: control characters are shown.
        session.execute_sync("console.warn('red \\x1b[31m text\\u0007'); console.error(new Error('boom'))")
        warned = wait_until(lambda: [l for l in lines() if "red" in l], 10, what="the warning")
        self.assertTrue(warned[0].startswith("[page] warn"), warned[0])
        self.assertIn("red \\x1b[31m text\\x07", warned[0])
        self.assertNotIn("\x1b", both.app.stderr_text())
        wait_until(lambda: [l for l in lines() if l.startswith("[page] error") and "Error: boom" in l], 10,
                   what="the error")

    def test_inspector_opens_from_its_shortcut(self):
        both = self.dev_session()
        self.wait_header(both.session)
        self.display.windowactivate(both.app.window)
        wait_until(both.app.is_active, 10, what="the window to take the focus")
        self.display.key("ctrl+shift+i")
        inspector = wait_until(lambda: self.display.search("^Web Inspector", pid=both.app.pid), 30,
                               interval=0.2, what="the web inspector's window")
        self.display.screenshot(self.artifact("dev-inspector.png"))
        self.assertNotEqual(inspector[0], both.app.window)


class DevBuildWithoutTheServer(WithPort):
    def test_help_page_then_the_ui_once_the_server_answers(self):
        both = self.dev_session()
        session = both.session
        # The first load fails and the help page replaces it meanwhile.
        text = self.wait_help_page(session)
        self.assertIn("./dev.sh", text())
        self.assertIn("npm run dev", text())
        self.assertIn(DEV_URL, text())
        both.app.screenshot(self.artifact("dev-help-page.png"))

        self.start_server()
        self.wait_header(session, timeout=30)
        self.assertEqual(self.invoke(session, "daemon_status"), {"ok": True, "value": HEALTH})


# Another user's page on the same port of ::1, where "localhost" goes first.
IMPOSTOR = r"""
import http.server, socket, sys
class Server(http.server.HTTPServer):
    address_family = socket.AF_INET6
    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><title>impostor</title><h1>impostor</h1>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        sys.stderr.write("request %s\n" % self.path)
        sys.stderr.flush()
server = Server(("::1", int(sys.argv[1])), Page)
sys.stderr.write("serving\n")
sys.stderr.flush()
server.serve_forever()
"""


class DevBuildBesideAnotherUsersServer(WithPort):
    """Another local user listens on [::1]:1420: the dev build never shows
    that page as its own, and answers none of its calls."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.impostor = other_user.start(["/usr/bin/python3", "-c", IMPOSTOR,
                                         str(PORT)], {"PATH": os.environ.get("PATH", "")}, Path("/"),
                                        "impostor")
        cls.addClassCleanup(cls.impostor.stop)
        wait_until(lambda: "serving" in cls.impostor.stderr_text() or not cls.impostor.alive(), 30,
                   what="the other user's server")
        if not cls.impostor.alive():
            raise HarnessError(f"the other user's server ended: {cls.impostor.stderr_text()}")

    def requests(self) -> list[str]:
        return [l for l in self.impostor.stderr_text().splitlines() if l.startswith("request")]

    def test_the_window_waits_for_its_own_server_and_never_shows_the_other(self):
        before = self.requests()
        both = self.dev_session()
        session = both.session
        text = self.wait_help_page(session)
        self.addCleanup(DevServer(self.ui).start().stop)
        self.wait_header(session, timeout=30)
        self.assertEqual(session.url(), DEV_URL)
        self.assertEqual(self.invoke(session, "daemon_status"), {"ok": True, "value": HEALTH})
        self.assertEqual(self.requests(), before)

    def test_its_page_reached_by_name_or_address_gets_no_command_answered(self):
        server = DevServer(self.ui).start()
        self.addCleanup(server.stop)
        session = self.dev_session().session
        self.wait_header(session)
        for url in [f"http://[::1]:{PORT}/", f"http://localhost:{PORT}/"]:
            with self.subTest(url=url):
                before = len(self.requests())
                session.navigate(url)
                wait_until(lambda: session.execute_unless_replaced("return document.title") == "impostor",
                           START_TIMEOUT, interval=0.2, what=f"the other user's page at {url}")
                self.assertGreater(len(self.requests()), before)
                for name in ["daemon_status", "app.name", "window.is_visible"]:
                    self.assertEqual(self.invoke(session, name),
                                     {"ok": False, "error": f"Command {name} not allowed by ACL"})
        self.assertTrue(server.proc.alive())


class ReleaseBuildOnTheDevServer(WithPort):
    """The e2e build is the release program plus automation: it must treat
    the development server as any other remote page."""

    def test_every_command_is_refused(self):
        self.start_server()
        session = self.start_session().session
        self.assertEqual(session.url(), "app://localhost/")
        session.navigate(DEV_URL)
        self.wait_header(session)
        for name in ["daemon_status", "window.is_visible", "app.name", "app.version", "event.listen",
                     "path.join", "menu.new", "webview.list", "hotkey.register", "window.hide"]:
            with self.subTest(name=name):
                self.assertEqual(self.invoke(session, name),
                                 {"ok": False, "error": f"Command {name} not allowed by ACL"})


class DevScript(WithPort):
    """./dev.sh as a developer runs it: both children end with it."""

    def start_dev_sh(self):
        env = dict(self.display.env)
        proc = Process([ROOT / "dev.sh"], env, Path(tempfile.mkdtemp(dir=self.display.tmp)), "dev.sh")
        self.addCleanup(proc.stop)

        def app_window():
            if not proc.alive():
                raise HarnessError(f"dev.sh exited {proc.returncode}:\n{proc.stderr_text()[-3000:]}")
            return self.display.search("^Mirovane$")
        # The first run may build the dev preset.
        wid = wait_until(app_window, 600, interval=0.5, what="the dev build's window")[0]
        wait_until(port_open, 30, what="the development server")
        children = descendants(proc.pid)
        self.assertTrue(any("vite" in cmdline(pid) for pid in children), children)
        self.assertTrue(any(cmdline(pid).startswith("build/dev/mirovane") for pid in children), children)
        return proc, wid, children

    def assert_all_ended(self, proc, children, status):
        self.assertEqual(proc.wait(30), status, proc.stderr_text()[-3000:])
        wait_until(lambda: not [pid for pid in children if alive(pid)], 15,
                   what=f"dev.sh's children to end: {[cmdline(p) for p in children if alive(p)]}")
        self.assertFalse(port_open())

    def test_closing_the_window_ends_the_server(self):
        proc, wid, children = self.start_dev_sh()
        run(["wmctrl", "-i", "-c", hex(int(wid))], self.display.env)
        self.assert_all_ended(proc, children, 0)

    def test_interrupt_and_termination_end_both(self):
        for how, send, status in [
            ("Ctrl-C", lambda p: os.killpg(p.pid, signal.SIGINT), 130),
            ("SIGTERM", lambda p: os.kill(p.pid, signal.SIGTERM), 143),
        ]:
            with self.subTest(how):
                proc, _, children = self.start_dev_sh()
                send(proc)
                self.assert_all_ended(proc, children, status)

    def test_a_taken_port_is_reported_before_anything_starts(self):
        with socket.socket() as holder:
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("127.0.0.1", PORT))
            holder.listen()
            proc = Process([ROOT / "dev.sh"], dict(self.display.env),
                           Path(tempfile.mkdtemp(dir=self.display.tmp)), "dev.sh")
            self.addCleanup(proc.stop)
            self.assertEqual(proc.wait(30), 1)
        self.assertIn(f"port {PORT} on 127.0.0.1 is already in use", proc.stderr_text())
        self.assertEqual(descendants(proc.pid), [])


def cmdline(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except (OSError, IndexError):
        return False
