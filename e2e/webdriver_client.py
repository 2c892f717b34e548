"""A WebDriver client for WebKitWebDriver."""

from __future__ import annotations

import base64
import json
import os
import tempfile
import urllib.error
import urllib.request
from pathlib import Path

from processes import (COMMAND_TIMEOUT, HTTP_TIMEOUT, START_TIMEOUT, HarnessError, Process, binary, descendants,
                       free_port, wait_until)
from xdisplay import Display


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

    def execute_unless_replaced(self, script: str, *args, replaced=None):
        """execute_sync for a poll that may meet a navigation: `replaced`
        when the script met its page being replaced."""
        try:
            return self.execute_sync(script, *args)
        except WebDriverError as e:
            if e.error != "no such frame":
                raise
            return replaced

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
