"""The command bridge from page script: the application command, the
permission check on built-in commands, content that is not the app's own,
load and malformed calls."""

import base64
import functools
import http.server
import os
import re
import signal
import struct
import tempfile
import threading
import unittest
import zlib
from pathlib import Path

from harness import MirovaneTestCase, Process, SharedAppTestCase, free_port, run, wait_until, xwininfo
from processes import web_processes

HEALTH = "http://127.0.0.1:4877/health"
HOTKEY_COMMANDS = ["hotkey.register", "hotkey.register_all", "hotkey.unregister",
                   "hotkey.unregister_all", "hotkey.is_registered"]

# Calls window.__shell__.invoke and reports how the Promise settled; the
# call itself is the page's own expression, so arguments of any shape
# (undefined, cyclic, BigInt) can be sent. A call left unsettled is a
# failure of its own, told apart from a slow driver.
ANSWER_WAIT_MS = 5000
SETTLE = """
  const settle = (p) => Promise.race([
    p.then((value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)})),
    new Promise((resolve) => setTimeout(() => resolve({unsettled: true}), %d)),
  ]);
""" % ANSWER_WAIT_MS


def png_bytes(width: int, height: int, rgba: bytes) -> bytes:
    """An RGBA PNG of exactly these pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def invoke_script(call: str) -> str:
    return SETTLE + f"return settle(Promise.resolve().then(() => {call}));"


class PageServer:
    """Pages of another origin, on the loopback interface."""

    FRAME = """<!doctype html><title>frame</title><script>
      const report = {shell: typeof window.__shell__, webkit: typeof window.webkit};
      try { report.parentShell = typeof parent.__shell__; } catch (e) { report.parentShell = e.name; }
      try {
        parent.document.dispatchEvent(new CustomEvent('__shell_call__',
          {detail: JSON.stringify({id: 1, name: 'daemon_status', args: {}})}));
        report.dispatch = 'sent';
      } catch (e) { report.dispatch = e.name; }
      parent.postMessage(JSON.stringify(report), '*');
    </script>"""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="bridge-pages-"))
        (self.root / "index.html").write_text("<!doctype html><title>remote</title><p>remote page</p>")
        (self.root / "frame.html").write_text(self.FRAME)
        handler = functools.partial(_QuietHandler, directory=str(self.root))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", free_port()), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name: str) -> str:
        host, port = self.server.server_address[:2]
        return f"http://{host}:{port}/{name}"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class BridgeFromThePackagedPage(SharedAppTestCase):
    """One app for the class; every test leaves the window as it was."""

    def call(self, expression: str, *args):
        return self.session.execute_sync(invoke_script(expression), *args)

    def invoke(self, name, *args):
        if args:
            return self.call("window.__shell__.invoke(arguments[0], arguments[1])", name, args[0])
        return self.call("window.__shell__.invoke(arguments[0])", name)

    def assert_answers(self, answer, value):
        self.assertEqual(answer, {"ok": True, "value": value})

    def assert_refused(self, answer, text):
        self.assertEqual(answer, {"ok": False, "error": text})

    def test_daemon_status_with_any_arguments_and_repeatedly(self):
        self.assert_answers(self.invoke("daemon_status"), HEALTH)
        for args in [None, {}, {"verbose": True}, [1, 2, 3], "text", 0, {"deep": {"er": [{"x": 1}]}}]:
            with self.subTest(args=args):
                self.assert_answers(self.invoke("daemon_status", args), HEALTH)
        answers = self.session.execute_sync("""
            const out = [];
            for (let i = 0; i < 50; i++) out.push(await window.__shell__.invoke('daemon_status', {i}));
            return out;
        """)
        self.assertEqual(answers, [HEALTH] * 50)

    def test_other_names_are_not_found_with_the_name_as_sent(self):
        for name in ["x", "Daemon_status", "DAEMON_STATUS", "daemon_status ", " daemon_status", "daemon",
                     "daemon_statuses", "", "데몬_상태", "window.no_such_command"]:
            with self.subTest(name=name):
                self.assert_refused(self.invoke(name), f"Command {name} not found")

    def test_visibility_query_passes_and_window_changers_are_refused(self):
        self.assert_answers(self.invoke("window.is_visible"), True)
        for name in ["window.hide", "window.set_focus", "window.close", "window.set_title",
                     "window.set_size", "webview.create_webview_window", "app.exit"]:
            with self.subTest(name=name):
                self.assert_refused(self.invoke(name, {"title": "x", "width": 10, "height": 10}),
                                    f"Command {name} not allowed by ACL")
        # Nothing of the refused calls happened.
        self.assertTrue(self.app.is_viewable())
        self.assertEqual(self.app.title(), "Mirovane")
        self.assert_answers(self.invoke("window.is_visible"), True)

    def test_every_hotkey_command_is_refused(self):
        for name in HOTKEY_COMMANDS:
            with self.subTest(name=name):
                self.assert_refused(self.invoke(name, {"shortcut": "Alt+Space"}),
                                    f"Command {name} not allowed by ACL")

    def test_allowed_queries_answer_in_json(self):
        self.assert_answers(self.invoke("app.name"), "Mirovane")
        self.assert_answers(self.invoke("app.version"), "0.1.0")
        self.assert_answers(self.invoke("window.inner_size"), {"width": 1100, "height": 720})
        self.assert_answers(self.invoke("window.list"), ["main"])
        self.assert_answers(self.invoke("window.activity_name"), None)
        self.assert_answers(self.invoke("window.scene_identifier"), None)
        monitors = self.invoke("window.monitors")
        self.assertTrue(monitors["ok"])
        self.assertEqual(monitors["value"][0]["size"], {"width": 1920, "height": 1080})
        self.assert_refused(self.invoke("webview.toggle_inspector"),
                            "the web inspector of the web view 'main' is turned off in its settings")
        self.assert_refused(self.invoke("window.is_visible", {"label": "other"}), "no window labelled 'other'")

    def test_tray_says_when_the_desktop_has_no_status_area(self):
        answer = self.invoke("tray.create", {"id": "t"})
        self.assertFalse(answer["ok"])
        self.assertIn("this desktop has no status area for tray icons", answer["error"])

    def test_thousands_of_concurrent_calls_are_all_answered(self):
        result = self.session.execute_sync("""
            const names = ['daemon_status', 'window.is_visible', 'nope', 'window.hide'];
            const calls = [];
            for (let i = 0; i < 4000; i++) {
              const name = names[i % names.length];
              calls.push(window.__shell__.invoke(name, {i}).then((v) => [name, true, v], (e) => [name, false, String(e)]));
            }
            const answers = await Promise.all(calls);
            const tally = {};
            for (const [name, ok, v] of answers) {
              const key = name + ' ' + ok + ' ' + JSON.stringify(v);
              tally[key] = (tally[key] || 0) + 1;
            }
            return tally;
        """, timeout=120)
        self.assertEqual(result, {
            f'daemon_status true "{HEALTH}"': 1000,
            "window.is_visible true true": 1000,
            'nope false "Command nope not found"': 1000,
            'window.hide false "Command window.hide not allowed by ACL"': 1000,
        })

    def test_malformed_calls_are_rejected_and_the_app_keeps_answering(self):
        cases = {
            "number name": ("window.__shell__.invoke(42)", "invalid call: the command name must be a string"),
            "missing name": ("window.__shell__.invoke()", "invalid call: the command name must be a string"),
            "object name": ("window.__shell__.invoke({toString() { return 'daemon_status'; }})",
                            "invalid call: the command name must be a string"),
            "cyclic args": ("(() => { const a = {}; a.self = a; return window.__shell__.invoke('daemon_status', a); })()",
                            "invalid call: the arguments cannot be sent as JSON"),
            "BigInt args": ("window.__shell__.invoke('daemon_status', {n: 10n})",
                            "invalid call: the arguments cannot be sent as JSON"),
            "huge args": ("window.__shell__.invoke('daemon_status', 'x'.repeat(3 * 1024 * 1024))",
                          "invalid call: the call is larger than"),
            "deep args": ("(() => { let a = 1; for (let i = 0; i < 5000; i++) a = [a]; "
                          "return window.__shell__.invoke('daemon_status', a); })()",
                          "invalid call: the arguments are nested deeper than"),
            "lone surrogate in name": ("window.__shell__.invoke('daemon_status\\uD800')",
                                       "invalid call: the call is not valid JSON in UTF-8"),
            "lone surrogate in args": ("window.__shell__.invoke('daemon_status', {s: '\\uDC00'})",
                                       "invalid call: the call is not valid JSON in UTF-8"),
            "long name": ("window.__shell__.invoke('d'.repeat(100000))",
                          "invalid call: the command name is longer than"),
        }
        for label, (expression, text) in cases.items():
            with self.subTest(label):
                answer = self.call(expression)
                self.assertNotIn("unsettled", answer, "the call was never answered")
                self.assertFalse(answer["ok"], answer)
                self.assertTrue(answer["error"].startswith(text), answer["error"])
                self.assert_answers(self.invoke("daemon_status"), HEALTH)

    def test_bad_arguments_to_builtins_are_rejections(self):
        for name, args, text in [
            ("window.is_visible", [1, 2], "the arguments must be an object"),
            ("window.monitor_at_point", {"x": "left", "y": 0}, "argument 'x' must be a number"),
            ("path.join", {"paths": [1]}, "argument 'paths' must be an array of strings"),
            ("image.from_bytes", {"bytes": "not base64!"}, "argument 'bytes' is not valid Base64"),
            ("image.size", {"image": 99999}, "no resource with id 99999"),
        ]:
            with self.subTest(name=name):
                self.assert_refused(self.invoke(name, args), text)
        self.assert_answers(self.invoke("daemon_status"), HEALTH)

    def test_native_channel_is_out_of_the_page_s_reach(self):
        reach = self.session.execute_sync("""
            const shell = Object.getOwnPropertyDescriptor(window, '__shell__');
            const before = window.__shell__;
            try { window.__shell__ = {invoke: () => Promise.resolve('forged')}; } catch (e) {}
            try { before.invoke = () => Promise.resolve('forged'); } catch (e) {}
            return {webkit: typeof window.webkit, writable: shell.writable, configurable: shell.configurable,
                    replaced: window.__shell__ !== before || before.invoke.length === 0};
        """)
        self.assertEqual(reach, {"webkit": "undefined", "writable": False, "configurable": False,
                                 "replaced": False})

    def test_iframe_of_another_origin_gets_no_call_through(self):
        pages = PageServer()
        self.addCleanup(pages.stop)
        report = self.session.execute_sync("""
            return new Promise((resolve) => {
              window.addEventListener('message', (e) => resolve(JSON.parse(e.data)), {once: true});
              const frame = document.createElement('iframe');
              frame.src = arguments[0];
              document.body.appendChild(frame);
              setTimeout(() => resolve({timeout: true}), 8000);
            }).then((r) => { document.querySelectorAll('iframe').forEach((f) => f.remove()); return r; });
        """, pages.url("frame.html"))
        self.assertEqual(report, {"shell": "undefined", "webkit": "undefined",
                                  "parentShell": "SecurityError", "dispatch": "SecurityError"})
        self.assert_answers(self.invoke("daemon_status"), HEALTH)


class BuiltinCommandsOnTheRealWindow(MirovaneTestCase):
    """The allowed built-ins against what the X server and the window
    manager say. One app per test: some tests change the window."""

    def setUp(self):
        self.both = self.start_session()
        self.app, self.session = self.both.app, self.both.session
        wait_until(lambda: self.session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        wait_until(self.app.is_active, 10, what="the main window to take focus")

    def invoke(self, name, args=None):
        answer = self.session.execute_sync(invoke_script("window.__shell__.invoke(arguments[0], arguments[1])"),
                                           name, args if args is not None else {})
        self.assertNotIn("unsettled", answer, f"{name} was never answered")
        return answer

    def value(self, name, args=None):
        answer = self.invoke(name, args)
        self.assertTrue(answer["ok"], f"{name}: {answer}")
        return answer["value"]

    def test_geometry_queries_match_the_x_server(self):
        client, frame = self.app.geometry(), self.app.frame_geometry()
        view = self.value("webview.position")
        self.assertEqual(self.value("window.outer_position"), {"x": frame.x, "y": frame.y})
        self.assertEqual(self.value("window.outer_size"), {"width": frame.width, "height": frame.height})
        self.assertEqual(self.value("window.inner_position"), {"x": client.x + view["x"], "y": client.y + view["y"]})
        self.assertEqual(self.value("window.inner_size"), {"width": 1100, "height": 720})
        self.assertEqual(self.value("webview.size"), {"width": 1100, "height": 720})
        self.assertEqual(client.height, 720 + view["y"])  # the menu bar above the web view
        self.assertEqual(self.value("window.scale_factor"), 1)
        self.assertEqual(self.value("window.title"), self.app.title())

    def test_state_flags_of_the_main_window(self):
        flags = {name: self.value(f"window.{name}") for name in [
            "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
            "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top"]}
        self.assertEqual(flags, {
            "is_fullscreen": False, "is_minimized": False, "is_maximized": False, "is_focused": True,
            "is_decorated": True, "is_resizable": True, "is_maximizable": True, "is_minimizable": True,
            "is_closable": True, "is_visible": True, "is_enabled": True, "is_always_on_top": False})
        self.assertIn(self.value("window.theme"), ("light", "dark"))

    def test_toggle_maximize_maximizes_and_restores(self):
        self.assertIsNone(self.value("window.toggle_maximize"))
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.app.wm_state(), 10, what="the window maximized")
        wait_until(lambda: self.value("window.is_maximized"), 10, what="is_maximized to say so")
        self.assertGreater(self.value("window.inner_size")["width"], 1100)
        self.assertIsNone(self.value("window.toggle_maximize"))
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in self.app.wm_state(), 10, what="the window restored")
        wait_until(lambda: self.value("window.inner_size") == {"width": 1100, "height": 720}, 10,
                   what="the original size back")
        self.assertFalse(self.value("window.is_maximized"))

    def test_monitors_and_the_pointer(self):
        self.display.pointer_move(123, 456)
        wait_until(lambda: self.value("window.cursor_position") == {"x": 123, "y": 456}, 5,
                   what="the pointer position")
        screen = self.value("window.primary_monitor")
        self.assertEqual(screen["size"], {"width": 1920, "height": 1080})
        self.assertEqual(self.value("window.current_monitor"), screen)
        self.assertEqual(self.value("window.monitor_at_point", {"x": 1919, "y": 1079}), screen)
        self.assertIsNone(self.value("window.monitor_at_point", {"x": 1920, "y": 0}))
        self.assertIsNone(self.value("window.monitor_at_point", {"x": -1, "y": 5}))

    def test_events_reach_listening_pages_only(self):
        result = self.session.execute_sync("""
            const invoke = window.__shell__.invoke;
            const seen = [];
            window.addEventListener('shell-event', (e) => seen.push(e.detail));
            const pause = () => new Promise((r) => setTimeout(r, 300));
            const id = await invoke('event.listen', {event: 'ping'});
            await invoke('event.emit', {event: 'ping', payload: {n: 1}});
            await invoke('event.emit', {event: 'other', payload: {n: 2}});
            await invoke('event.emit_to', {target: 'main', event: 'ping', payload: {n: 3}});
            await invoke('event.emit_to', {target: 'elsewhere', event: 'ping', payload: {n: 4}});
            await pause();
            await invoke('event.unlisten', {id});
            await invoke('event.emit', {event: 'ping', payload: {n: 5}});
            await pause();
            let again;
            try { await invoke('event.unlisten', {id}); again = 'removed twice'; } catch (e) { again = String(e); }
            let bad;
            try { await invoke('event.listen', {event: 'no spaces'}); bad = 'accepted'; } catch (e) { bad = String(e); }
            return {id, seen, again, bad};
        """)
        listener = result["id"]
        self.assertEqual(result["seen"], [{"event": "ping", "id": listener, "payload": {"n": 1}},
                                          {"event": "ping", "id": listener, "payload": {"n": 3}}])
        self.assertEqual(result["again"], f"this web view has no listener {listener}")
        self.assertIn("may hold only letters, digits", result["bad"])

    def test_a_long_answer_arrives_whole_and_in_order(self):
        # Some megabytes of text: sent in parts, joined again in the page.
        side = 1024
        rgba = bytes((x * 7 + y * 13 + (x >> 3)) & 255 for y in range(side) for x in range(side * 4))
        png = Path(tempfile.mkdtemp(dir=self.display.tmp)) / "picture.png"
        png.write_bytes(png_bytes(side, side, rgba))
        image = self.value("image.from_path", {"path": str(png)})
        calls = self.session.execute_sync(invoke_script(
            "Promise.all([0, 1].map(() => window.__shell__.invoke('image.rgba', {image: arguments[0]})))"),
            image)
        self.assertTrue(calls["ok"], calls)
        self.assertEqual(calls["value"], [base64.b64encode(rgba).decode()] * 2)

    def test_application_event_listeners(self):
        listener = self.value("app.add_listener", {"event": "theme_changed"})
        self.assertIsInstance(listener, int)
        self.assertEqual(self.invoke("app.add_listener", {"event": "resumed"}),
                         {"ok": False, "error": "'resumed' is not an application event (known: theme_changed)"})
        self.assertIsNone(self.value("app.remove_listener", {"id": listener}))
        self.assertEqual(self.invoke("app.remove_listener", {"id": listener}),
                         {"ok": False, "error": f"this web view has no listener {listener}"})

    def test_images_path_and_application_queries(self):
        image = self.value("image.from_rgba", {"width": 2, "height": 1, "rgba": [1, 2, 3, 4, 5, 6, 7, 8]})
        self.assertEqual(self.value("image.size", {"image": image}), {"width": 2, "height": 1})
        self.assertEqual(self.value("image.rgba", {"image": image}), "AQIDBAUGBwg=")
        self.assertIsNone(self.value("resources.close", {"id": image}))
        self.assertEqual(self.invoke("image.size", {"image": image}),
                         {"ok": False, "error": f"no resource with id {image}"})
        home = self.display.env["HOME"]
        data = self.value("path.resolve_directory", {"directory": "data"})
        identifier = self.value("app.identifier")
        self.assertTrue(data.endswith("/" + identifier), data)
        self.assertTrue(data.startswith(home), data)
        self.assertEqual(self.value("path.resolve_directory", {"directory": "home"}), home)
        self.assertEqual(self.value("app.shell_version").count("."), 2)
        self.assertTrue(self.value("app.supports_multiple_windows"))
        self.assertEqual(self.value("webview.list"), [{"label": "main", "window": "main"}])


class TrayIconsInASystemTray(MirovaneTestCase):
    """With an XEmbed system tray on the screen (trayer), tray icons show."""

    def setUp(self):
        workdir = Path(tempfile.mkdtemp(prefix="trayer-", dir=self.display.tmp))
        self.tray = Process(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "24"], env=self.display.env, workdir=workdir, name="trayer")
        self.addCleanup(self.tray.stop)
        wait_until(lambda: self.panel_width() is not None, 10, what="the system tray")
        self.empty = self.panel_width()
        self.both = self.start_session()
        self.session = self.both.session
        wait_until(lambda: self.session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")

    def panel_width(self):
        tree = xwininfo(["-root", "-tree"], self.display.env).stdout
        found = re.search(r'"panel": \("panel" "trayer"\)\s+(\d+)x\d+', tree)
        return int(found.group(1)) if found else None

    def invoke(self, name, args):
        answer = self.session.execute_sync(invoke_script("window.__shell__.invoke(arguments[0], arguments[1])"),
                                           name, args)
        self.assertNotIn("unsettled", answer, f"{name} was never answered")
        return answer

    def value(self, name, args):
        answer = self.invoke(name, args)
        self.assertTrue(answer["ok"], f"{name}: {answer}")
        return answer["value"]

    def test_icon_shows_hides_and_goes(self):
        red = self.value("image.from_rgba", {"width": 16, "height": 16, "rgba": [255, 0, 0, 255] * 256})
        tray = self.value("tray.create", {"id": "status", "tooltip": "Mirovane", "image": red})
        shown = lambda: self.panel_width() > self.empty + 8  # noqa: E731
        wait_until(shown, 10, what="the icon in the tray")
        self.assertEqual(self.value("tray.list", {}), [{"id": "status", "tray": tray}])
        self.assertEqual(self.value("tray.get", {"id": "status"}), tray)
        self.assertIsNone(self.value("tray.get", {"id": "other"}))
        self.assertEqual(self.invoke("tray.create", {"id": "status"}),
                         {"ok": False, "error": "a tray icon with the id 'status' already exists"})

        menu = self.value("menu.create_menu", {})
        for name, args in [("tray.set_title", {"title": "3"}), ("tray.set_tooltip", {"tooltip": "busy"}),
                           ("tray.set_image", {"image": red}), ("tray.set_attention_image", {"image": red}),
                           ("tray.set_attention", {"attention": True}), ("tray.set_menu", {"menu": menu}),
                           ("tray.set_menu", {"menu": None}), ("tray.set_menu_on_left_click",
                                                               {"menu_on_left_click": True})]:
            with self.subTest(name=name):
                self.assertIsNone(self.value(name, {"tray": tray, **args}))
        self.assertEqual(self.invoke("tray.set_menu_on_left_click", {"tray": tray, "menu_on_left_click": False}),
                         {"ok": False, "error": "on this desktop a left click on a tray icon always opens its menu"})
        self.assertFalse(self.invoke("tray.set_image", {"tray": tray, "image": menu})["ok"])

        self.value("tray.set_visible", {"tray": tray, "visible": False})
        wait_until(lambda: not shown(), 10, what="the icon hidden")
        self.value("tray.set_visible", {"tray": tray, "visible": True})
        wait_until(shown, 10, what="the icon back")
        self.assertIsNone(self.value("tray.remove", {"id": "status"}))
        wait_until(lambda: not shown(), 10, what="the icon gone")
        self.assertEqual(self.value("tray.list", {}), [])
        self.assertEqual(self.invoke("tray.set_title", {"tray": tray, "title": "x"}),
                         {"ok": False, "error": f"no resource with id {tray}"})

    def test_icons_made_and_removed_in_quick_succession(self):
        # Each icon has a folder of its own that its fallback status icon
        # looks for among the icon theme's folders; icons that come and go
        # faster than their indicators settle must leave that lookup sound.
        small = self.value("image.from_rgba", {"width": 16, "height": 16, "rgba": [0, 255, 0, 255] * 256})
        menu = self.value("menu.create_menu", {})
        for round_ in range(6):
            for i in range(8):
                tray = self.value("tray.create", {"id": f"r{i}", "image": small, "title": f"{round_}"})
                self.value("tray.set_menu", {"tray": tray, "menu": menu if i % 2 else None})
            if round_ % 2:
                # Long enough for the indicators to fall back to status icons.
                wait_until(lambda: self.panel_width() > self.empty + 8, 10, what="icons in the tray")
            for i in range(8):
                self.assertIsNone(self.value("tray.remove", {"id": f"r{i}"}))
        self.value("tray.create", {"id": "last", "image": small})
        wait_until(lambda: self.panel_width() > self.empty + 8, 10, what="the last icon in the tray")
        self.both.app.close()
        self.assertEqual(self.both.app.wait_exit(), 0)

    def test_pictures_are_reduced_kept_privately_and_go_with_their_icon_and_the_app(self):
        runtime = Path(self.both.app.env["XDG_RUNTIME_DIR"])
        folders = lambda: sorted(runtime.glob("shell-tray-*"))  # noqa: E731
        # The largest picture a page may hold is written at the size a status area shows.
        big = self.value("image.from_rgba", {"width": 4096, "height": 4096})
        self.value("tray.create", {"id": "big", "image": big})
        [folder] = folders()
        self.assertEqual(folder.stat().st_mode & 0o777, 0o700)
        [picture] = folder.glob("*.png")
        self.assertEqual(run(["identify", "-format", "%wx%h", picture], self.display.env).stdout, "128x128")
        self.assertIsNone(self.value("tray.remove", {"id": "big"}))
        self.assertEqual(folders(), [])

        small = self.value("image.from_rgba", {"width": 16, "height": 16, "rgba": [0, 0, 255, 255] * 256})
        for i in range(8):
            self.value("tray.create", {"id": f"t{i}", "image": small})
        for name, args, error in [
            ("tray.create", {"id": "t8"}, "there may be at most 8 tray icons; remove one that is no longer needed"),
            ("tray.set_tooltip", {"tray": self.value("tray.get", {"id": "t0"}), "tooltip": "x" * 5000},
             "a tray icon's text may have at most 4096 bytes, not 5000"),
        ]:
            with self.subTest(name=name):
                self.assertEqual(self.invoke(name, args), {"ok": False, "error": error})
        self.assertEqual(len(folders()), 8)
        # Every picture goes at a normal end, though the page removed no icon.
        self.both.app.close()
        self.assertEqual(self.both.app.wait_exit(), 0)
        self.assertEqual(folders(), [])

    def test_pictures_go_at_an_end_asked_for_by_a_signal(self):
        runtime = Path(self.both.app.env["XDG_RUNTIME_DIR"])
        small = self.value("image.from_rgba", {"width": 16, "height": 16, "rgba": [0, 0, 255, 255] * 256})
        self.value("tray.create", {"id": "kept", "image": small})
        self.assertEqual(len(list(runtime.glob("shell-tray-*"))), 1)
        os.kill(self.both.app.pid, signal.SIGTERM)
        self.assertEqual(self.both.app.wait_exit(), 0, self.both.app.stderr_text())
        self.assertEqual(list(runtime.glob("shell-tray-*")), [])


class TrayWhileTheBusStalls(MirovaneTestCase):
    """The session bus stops answering, as when a service holds it up, while
    the page asks for a tray icon: whether a status area is there is asked
    there, and the app goes on meanwhile."""

    def test_other_calls_are_answered_while_the_lookup_waits(self):
        both = self.start_session()
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        bus = self.display.bus.pid
        os.kill(bus, signal.SIGSTOP)
        self.addCleanup(os.kill, bus, signal.SIGCONT)
        # A call made after tray.create is answered first while the lookup
        # waits for the bus; an event loop held up by it answers in order.
        order = session.execute_sync("""
            window.__tray = window.__shell__.invoke('tray.create', {id: 't'}).then(
                (value) => ({ok: true, value}), (error) => ({ok: false, error: String(error)}));
            const order = [];
            window.__tray.then(() => order.push('tray.create'));
            await window.__shell__.invoke('app.name');
            order.push('app.name');
            return order;
        """)
        self.assertEqual(order, ["app.name"], "the app answered nothing while it waited for the bus")
        os.kill(bus, signal.SIGCONT)
        # The answer is the one a desktop without a status area gets.
        answer = session.execute_sync("return window.__tray")
        self.assertFalse(answer["ok"], answer)
        self.assertIn("this desktop has no status area for tray icons", answer["error"])


class BridgeUnderAFlood(MirovaneTestCase):
    """The page keeps a thousand calls in flight, each answered call followed
    at once by another: the hot key still hides and shows the window, every
    call is answered, and the window can close in the middle of it."""

    FLOOD = """
      const flood = window.__flood = {calls: 0, wrong: 0, failed: 0, stop: false, running: 0};
      for (let i = 0; i < 1000; i++) {
        (async () => {
          flood.running++;
          while (!flood.stop) {
            try {
              if (await window.__shell__.invoke('daemon_status') !== arguments[0]) flood.wrong++;
              flood.calls++;
            } catch (e) {
              flood.failed++;
            }
          }
          flood.running--;
        })();
      }
      return true;
    """

    def flooding(self):
        both = self.start_session()
        wait_until(lambda: both.session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        both.session.execute_sync(self.FLOOD, HEALTH)
        calls = lambda: both.session.execute_sync("return window.__flood.calls")  # noqa: E731
        wait_until(lambda: calls() > 5000, 60, what="the page's calls to get going")
        return both, calls

    def test_the_hot_key_toggles_and_every_call_is_answered(self):
        both, calls = self.flooding()
        for hidden in (True, False, True, False):
            before = calls()
            self.display.key("alt+space")
            wait_until(lambda: both.app.is_viewable() != hidden, 30,
                       what="the window to " + ("hide" if hidden else "show"))
            # Answers go on in either state.
            wait_until(lambda: calls() > before + 1000, 60, what="more answers")
        state = both.session.execute_sync("""
            window.__flood.stop = true;
            const f = window.__flood;
            while (f.running > 0) await new Promise((resolve) => setTimeout(resolve, 10));
            return {wrong: f.wrong, failed: f.failed};
        """, timeout=60)
        self.assertEqual(state, {"wrong": 0, "failed": 0})

    def test_closing_the_window_in_the_middle_ends_the_app_cleanly(self):
        both, _ = self.flooding()
        both.app.close()
        status = both.app.wait_exit(60)
        self.assertEqual(status, 0, both.app.stderr_text())


class PageHeldBudgets(MirovaneTestCase):
    """What a page may make the shell hold is bounded, and refused beyond
    with a text that says what to do."""

    FILL = SETTLE + """
      const [make, release] = arguments;
      return (async () => {
        const made = [];
        for (;;) {
          const answer = await settle(eval(make));
          if (!answer.ok) {
            // One released, one more may be made.
            await settle(eval(release)(made.pop()));
            return {made: made.length + 1, error: answer.error, again: await settle(eval(make))};
          }
          made.push(answer.value);
          if (made.length > 10000) return {made: made.length, error: null, again: {}};
        }
      })();
    """

    def test_menus_and_listeners_up_to_their_bounds(self):
        both = self.start_session()
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        session.set_timeouts(script=120_000)
        cases = [
            ("window.__shell__.invoke('menu.create_item', {text: 'item'})",
             "(id) => window.__shell__.invoke('resources.close', {id})", 4096,
             "there may be at most 4096 menu objects; release menus and items that are no longer needed"),
            ("window.__shell__.invoke('event.listen', {event: 'some-event'})",
             "(id) => window.__shell__.invoke('event.unlisten', {id})", 4096,
             "a page may have at most 4096 event listeners; stop listening for events that are no "
             "longer needed"),
        ]
        for make, release, bound, error in cases:
            with self.subTest(make=make):
                filled = session.execute_sync(self.FILL, make, release)
                self.assertEqual([filled["made"], filled["error"], filled["again"]["ok"]], [bound, error, True])
        refused = session.execute_sync(invoke_script(
            "window.__shell__.invoke('menu.create_item', {text: 'x'.repeat(4097)})"))
        self.assertEqual(refused, {"ok": False, "error": "a menu text may have at most 4096 bytes, not 4097"})
        self.assertTrue(both.app.alive())


def peak_kib(pid: int) -> int:
    """The most resident memory the process has had (VmHWM), in KiB."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


class LongAnswersUnderABudget(MirovaneTestCase):
    """Answers too long to send at once wait for the page to fetch
    them, within a budget per web view: every one promised arrives whole,
    and one that would pass the budget is refused with a text that says so."""

    # Sanitized, the copies of 24 answers of 85 MiB take minutes; the
    # budget itself runs under the sanitizers in the core's tests.
    @unittest.skipIf(os.environ.get("MIROVANE_SANITIZER_LOGS"), "too slow for a sanitized build")
    def test_concurrent_calls_for_the_largest_picture(self):
        both = self.start_session()
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        session.set_timeouts(script=600_000)
        side = 4096
        # A period that no part's size is a multiple of: a part out of place shows.
        period = bytes((i * 7 + 3) % 256 for i in range(251))
        rgba = (period * (side * side * 4 // len(period) + 1))[:side * side * 4]
        png = Path(tempfile.mkdtemp(dir=self.display.tmp)) / "large.png"
        rows = b"".join(b"\0" + rgba[y * side * 4:(y + 1) * side * 4] for y in range(side))
        png.write_bytes(b"\x89PNG\r\n\x1a\n" + b"".join(
            struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
            for kind, data in [(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)),
                               (b"IDAT", zlib.compress(rows, 1)), (b"IEND", b"")]))
        del rows
        expected = base64.b64encode(rgba).decode()
        del rgba
        image = session.execute_sync(invoke_script("window.__shell__.invoke('image.from_path', {path: arguments[0]})"),
                                     str(png))
        self.assertTrue(image["ok"], image)

        # One sample in each part of the answer, and across its ends.
        offsets = [0, len(expected) - 64] + list(range(500_000, len(expected) - 64, 1_000_003))
        web = web_processes(both.app)
        answers = session.execute_sync("""
          const [image, n, offsets] = arguments;
          const one = () => window.__shell__.invoke('image.rgba', {image}).then(
            (v) => ({ok: true, length: v.length, samples: offsets.map((o) => v.substr(o, 64))}),
            (e) => ({ok: false, error: String((e && e.message) || e)}));
          return Promise.all(Array.from({length: n}, one));
        """, image["value"], 24, offsets, timeout=200)  # minutes' worth of copies under ASan
        samples = [expected[o:o + 64] for o in offsets]
        refusal = re.compile(r"^the answer \(85\.3 MiB\) was not kept: answers waiting to be read by "
                             r"this page may take at most 192 MiB together; read the ones under way first$")
        whole = 0
        for i, answer in enumerate(answers):
            with self.subTest(call=i):
                if answer["ok"]:
                    self.assertEqual(answer["length"], len(expected))
                    self.assertEqual(answer["samples"], samples)
                    whole += 1
                else:
                    self.assertRegex(answer["error"], refusal)
        self.assertGreaterEqual(whole, 1)
        # Once read, the budget is free again.
        again = session.execute_sync(invoke_script(
            "window.__shell__.invoke('image.rgba', {image: arguments[0]}).then((v) => v.length)"), image["value"],
            timeout=120)
        self.assertEqual(again, {"ok": True, "value": len(expected)})
        print(f"\n24 concurrent image.rgba of {side}x{side}: {whole} whole, {24 - whole} refused; "
              f"peak resident: app {peak_kib(both.app.pid) // 1024} MiB, web process "
              f"{max([peak_kib(p) for p in web] or [0]) // 1024} MiB", flush=True)


class BridgeAfterDocumentOpen(MirovaneTestCase):
    """document.open() on the application page erases every listener of the
    document: later calls must still settle, never hang."""

    def test_calls_after_document_open_settle(self):
        both = self.start_session()
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        self.assertEqual(session.execute_sync(invoke_script("window.__shell__.invoke('daemon_status')")),
                         {"ok": True, "value": HEALTH})
        session.execute_sync("""
            document.open();
            document.write('<!doctype html><title>rewritten</title><p>rewritten</p>');
            document.close();
        """)
        self.assertEqual(session.execute_sync("return document.title"), "rewritten")
        # The isolated world keeps hearing calls here, so they keep working;
        # an engine that erased its listeners too would refuse them at once.
        for name, expected in [
            ("daemon_status", {"ok": True, "value": HEALTH}),
            ("window.hide", {"ok": False, "error": "Command window.hide not allowed by ACL"}),
            ("x", {"ok": False, "error": "Command x not found"}),
        ]:
            with self.subTest(name=name):
                answer = session.execute_sync(invoke_script("window.__shell__.invoke(arguments[0])"), name)
                self.assertNotIn("unsettled", answer, "the call was never answered")
                self.assertEqual(answer, expected)
        self.assertTrue(both.app.is_viewable())


class BridgeOnTheEntryPageUnderAnyPath(MirovaneTestCase):
    """Any path of the application origin, malformed escapes too, shows the
    entry page, and that page is the application's own."""

    def test_entry_page_under_odd_paths_is_local(self):
        both = self.start_session()
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        origin = session.execute_sync("return location.origin")
        for path in ["/%ff%fe", "/%00", "/%e2%82", "/a%ZZ", "/%", "/no/such/page"]:
            with self.subTest(path=path):
                session.navigate(origin + path)
                wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                           what="the page to load")
                self.assertEqual(session.execute_sync("return document.title"), "Mirovane")
                self.assertEqual(session.execute_sync(invoke_script("window.__shell__.invoke('daemon_status')")),
                                 {"ok": True, "value": HEALTH})


class BridgeFromRemoteContent(MirovaneTestCase):
    """A page of another origin shown in the main window calls nothing."""

    def test_remote_page_in_the_main_window_is_refused_every_command(self):
        pages = PageServer()
        self.addCleanup(pages.stop)
        both = self.start_session()
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the packaged page to load")
        session.navigate(pages.url("index.html"))
        self.assertEqual(session.url(), pages.url("index.html"))
        self.assertEqual(session.execute_sync("return document.title"), "remote")
        if session.execute_sync("return typeof window.__shell__") == "undefined":
            return  # no bridge at all: nothing can be called
        for name in ["daemon_status", "window.is_visible", "app.name", "window.hide", "hotkey.register", "x"]:
            with self.subTest(name=name):
                answer = session.execute_sync(invoke_script("window.__shell__.invoke(arguments[0])"), name)
                self.assertEqual(answer, {"ok": False, "error": f"Command {name} not allowed by ACL"})
        self.assertTrue(both.app.is_viewable())


if __name__ == "__main__":
    unittest.main()
