"""Start-up: the main window, the page it shows, how the app ends."""

import os
import re
import shutil
import tempfile
import unittest
from pathlib import Path

from harness import MirovaneTestCase, Process, SharedAppTestCase, binary, run, wait_until

LAUNCH_FAILURE = "Mirovane 창을 실행하지 못했습니다.: "

# Everything a test needs to tell "the same page" from another one.
PAGE_STATE = """
    const root = document.getElementById("root");
    return {
      href: location.href,
      origin: location.origin,
      protocol: location.protocol,
      host: location.host,
      title: document.title,
      readyState: document.readyState,
      rootChildren: root ? root.childElementCount : -1,
      text: document.body ? document.body.innerText : "",
    };
"""


class StartupWindowAndPage(SharedAppTestCase):
    """One app for the class: these checks only look."""

    def test_window_is_titled_shown_focused_and_sized(self):
        self.assertEqual(self.app.title(), "Mirovane")
        self.assertTrue(self.app.is_viewable())
        wait_until(self.app.is_active, 5, what="the main window to take focus")
        # The X window also holds the menu bar above the web view, whose
        # own size the viewport test checks exactly.
        geometry = self.app.geometry()
        self.assertEqual(geometry.width, 1100)
        self.assertGreaterEqual(geometry.height, 720)
        # An ordinary window: on this workspace only, kept neither above nor
        # below the others.
        self.assertFalse(self.app.wm_state() & {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW",
                                                "_NET_WM_STATE_STICKY"})
        self.assertNotIn("4294967295", self.app.property("_NET_WM_DESKTOP"))

    def test_viewport_is_1100_by_720_css_pixels_at_scale_1(self):
        size = self.session.execute_sync("return [innerWidth, innerHeight, devicePixelRatio]")
        self.assertEqual(size, [1100, 720, 1])

    def test_page_comes_from_the_application_origin(self):
        page = self.session.execute_sync(PAGE_STATE)
        self.assertNotIn(page["protocol"], ("http:", "https:", "file:", "data:", "about:", "blob:"))
        self.assertRegex(page["protocol"], r"^[a-z][a-z0-9+.-]*:$")
        self.assertEqual(page["origin"], f"{page['protocol']}//{page['host']}")
        self.assertEqual(page["href"], page["origin"] + "/")
        self.assertEqual(page["title"], "Mirovane")
        self.assertGreater(page["rootChildren"], 0, "the UI did not mount into #root")
        # The engine's own user agent: pages that look at it see the browser
        # engine they run on.
        self.assertRegex(self.session.execute_sync("return navigator.userAgent"),
                         r"^Mozilla/5\.0 \(X11; [^)]*\) AppleWebKit/[\d.]+ \(KHTML, like Gecko\)")

    def test_asset_paths_fall_back_as_documented(self):
        # Fetched by the page itself, so the requests take the web view's own
        # path through the application scheme.
        answers = self.session.execute_sync("""
            const script = document.querySelector('script[type="module"][src]');
            if (!script) return {error: "the entry page has no module script"};
            const src = new URL(script.src).pathname;
            const at = src.indexOf("-") + 1;
            const other = src[at] === "A" ? "B" : "A";
            const paths = {
              root: "/",
              index: "/index",
              indexSlash: "/index.html/",
              changedLetter: src.slice(0, at) + other + src.slice(at + 1),
              escapedHyphen: src.replace("-", "%2D"),
              script: src,
              style: new URL(document.querySelector('link[rel="stylesheet"]').href).pathname,
              // Malformed escapes decode to U+FFFD and fall back.
              notUtf8: "/%ff%fe",
              nul: "/%00",
              cutSequence: "/%e2%82",
              badHex: "/a%ZZ",
              lonePercent: "/%",
            };
            const out = {src};
            for (const [name, path] of Object.entries(paths)) {
              try {
                const r = await fetch(path);
                out[name] = {path, status: r.status, type: r.headers.get("content-type"), body: await r.text()};
              } catch (e) {
                out[name] = {path, error: String(e)};
              }
            }
            return out;
        """)
        self.assertNotIn("error", answers)
        self.assertRegex(answers["src"], r"^/assets/[^/]+-[^/]+\.js$")
        entry, script = answers["root"], answers["script"]
        self.assertEqual(entry["status"], 200)
        self.assertIn('<div id="root">', entry["body"])
        self.assertNotEqual(script["body"], entry["body"])
        # The type page script sees is the one the engine goes by.
        for name, type_ in [("root", "text/html"), ("script", "text/javascript"), ("style", "text/css")]:
            with self.subTest(type_of=answers[name]["path"]):
                self.assertEqual(answers[name].get("type"), type_)
        cases = [("index", entry), ("indexSlash", entry), ("changedLetter", entry), ("escapedHyphen", script),
                 ("notUtf8", entry), ("nul", entry), ("cutSequence", entry), ("badHex", entry),
                 ("lonePercent", entry)]
        for name, expected in cases:
            with self.subTest(path=answers[name]["path"]):
                got = answers[name]
                self.assertNotIn("error", got)
                self.assertEqual(got["status"], 200)
                self.assertEqual(got["type"], expected["type"])
                self.assertEqual(got["body"], expected["body"])

    def test_window_screenshot_shows_a_painted_page(self):
        path = self.app.screenshot(self.artifact("startup-window.png"))
        self.assertGreater(self.display.image_spread(path), 0.02, f"{path} is a plain colour")


class StartupArguments(MirovaneTestCase):
    """Command-line arguments change nothing; the driver can start the app
    with none."""

    def page_of(self, *args):
        both = self.start_session(*args)
        page = wait_until(lambda: (lambda p: p if p["readyState"] == "complete" and p["rootChildren"] > 0 else None)(
            both.session.execute_sync(PAGE_STATE)), 10, what="the page to render")
        return both, page

    def test_extra_arguments_change_nothing(self):
        baseline_app, baseline = self.page_of()
        baseline_app.stop()
        for args in (["--foo", "bar"], ["https://example.org/"], ["--help"], ["--display=:4095"],
                     ["--gtk-module=nonexistent", "index.html"]):
            with self.subTest(args=args):
                both, page = self.page_of(*args)
                self.assertEqual(both.app.title(), "Mirovane")
                self.assertEqual(page, baseline)
                both.stop()

    def test_webdriver_starts_the_app_with_no_arguments_and_drives_its_window(self):
        session = self.launch_session(args=[])
        pid = session.app_pid()
        self.assertIsNotNone(pid, "WebKitWebDriver started no process of the executable")
        argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:-1]
        self.assertEqual(argv, [str(binary()).encode()])
        self.assertEqual(session.execute_sync("return document.title"), "Mirovane")
        self.assertTrue(self.display.search("^Mirovane$", pid=pid, timeout=10))
        session.close_window()

        def gone():
            try:
                return Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] in "ZX"
            except FileNotFoundError:
                return True
        wait_until(gone, 10, what="the app to end after its view closed")


class StartupEnding(MirovaneTestCase):

    def test_closing_the_main_window_exits_0(self):
        closers = {
            "window manager (WM_DELETE_WINDOW)": lambda both: both.app.close(),
            "the view's close request": lambda both: both.session.close_window(),
        }
        for how, close in closers.items():
            with self.subTest(how=how):
                both = self.start_session()
                close(both)
                self.assertEqual(both.app.wait_exit(10), 0, both.app.stderr_text())
                both.stop()

    def test_without_a_display_it_exits_101_with_the_launch_failure(self):
        for display in (None, ":4095"):
            with self.subTest(DISPLAY=display):
                app = self.start_app(env={"DISPLAY": display}, wait=False)
                status = app.wait_exit(20)
                stderr = app.stderr_text()
                self.assertEqual(status, 101, stderr)
                self.assertRegex(stderr, re.escape(LAUNCH_FAILURE) + r"\S")

    def skip_if_the_engine_is_linked(self) -> str:
        """What the executable links; sanitized builds link the engine too."""
        linked = run(["ldd", binary()], self.display.env).stdout
        if "libwebkit2gtk" in linked:
            self.skipTest("this build links the web engine")
        return linked

    def test_without_a_usable_web_engine_it_exits_101_saying_why(self):
        # The engine is loaded at run time, by its library's name: found
        # first in its place, a file that is no library, and a library that
        # is another one.
        linked = self.skip_if_the_engine_is_linked()
        other = re.search(r"libz\.so\.1 => (\S+)", linked).group(1)
        cases = {
            "no library": (lambda path: path.write_text("no library\n"),
                           r"cannot load the web engine \(libwebkit2gtk-4\.1\.so\.0\): \S"),
            "another library": (lambda path: shutil.copyfile(other, path),
                                r"the web engine \(libwebkit2gtk-4\.1\.so\.0\) lacks functions this build "
                                r"calls: (jsc|webkit)_\w+, "),
        }
        for what, (make, reason) in cases.items():
            with self.subTest(what):
                folder = Path(tempfile.mkdtemp(prefix="engine-", dir=self.display.tmp))
                make(folder / "libwebkit2gtk-4.1.so.0")
                app = self.start_app(env={"LD_LIBRARY_PATH": str(folder)}, wait=False)
                status = app.wait_exit(30)
                stderr = app.stderr_text()
                self.assertEqual(status, 101, stderr)
                self.assertRegex(stderr, reason)
                self.assertNotIn("Segmentation", stderr)

    def test_a_launch_that_hands_over_never_needs_the_web_engine(self):
        self.skip_if_the_engine_is_linked()
        first = self.start_app()
        folder = Path(tempfile.mkdtemp(prefix="engine-", dir=self.display.tmp))
        (folder / "libwebkit2gtk-4.1.so.0").write_text("no library\n")
        second = self.start_app(env={"LD_LIBRARY_PATH": str(folder)}, wait=False)
        self.assertEqual(second.wait_exit(20), 0, second.stderr_text())
        self.assertTrue(first.proc.alive())


class FileDrop(MirovaneTestCase):

    def test_a_file_dropped_onto_the_window_does_not_replace_the_ui(self):
        both = self.start_session()
        session = both.session
        before = wait_until(lambda: (lambda p: p if p["rootChildren"] > 0 else None)(session.execute_sync(PAGE_STATE)),
                            10, what="the page to render")
        # A navigation under way asks the page first whether it may leave.
        session.execute_sync("window.__leaving = 0; window.addEventListener('beforeunload', () => window.__leaving++);")
        dropped = Path(self.display.tmp) / "dropped.html"
        dropped.write_text("<title>dropped</title><p>a dropped file</p>")
        geometry = both.app.geometry()
        result = self.display.drop_files(both.app.window, [dropped],
                                         geometry.x + geometry.width // 2, geometry.y + geometry.height // 2)
        if result is None:
            self.skipTest("the window takes no drops, so none can replace the UI")
        # A call made now goes through the web view and the app behind
        # whatever the drop set off there, a navigation's request included,
        # and its answer comes back behind the app's decision on that.
        self.assertEqual(session.execute_sync("return window.__shell__.invoke('app.name')"), "Mirovane")
        self.assertEqual(session.execute_sync("return window.__leaving"), 0, "the drop started a navigation")
        self.assertTrue(both.app.alive(), both.app.stderr_text())
        self.assertEqual(session.execute_sync(PAGE_STATE), before)
        self.assertEqual(both.app.title(), "Mirovane")


    def test_dropped_paths_reach_a_listening_page_and_only_its_document(self):
        both = self.start_session()
        session, app = both.session, both.app
        listen = """
            window.__seen = [];
            window.addEventListener('shell-event', (e) => window.__seen.push(e.detail));
            return window.__shell__.invoke('event.listen', {event: 'drag-drop'});"""
        session.execute_sync(listen)
        # A name that is not UTF-8, as files on disk may have.
        odd = Path(os.fsdecode(os.fsencode(self.display.tmp) + b"/caf\xe9.txt"))
        odd.write_text("x")
        geometry = app.geometry()
        centre = (geometry.x + geometry.width // 2, geometry.y + geometry.height // 2)
        if self.display.drop_files(app.window, [odd], *centre) is None:
            self.skipTest("the window takes no drops")
        seen = wait_until(lambda: session.execute_sync("return window.__seen"), 10, what="the drop event")
        self.assertEqual(seen[0]["event"], "drag-drop")
        self.assertEqual(seen[0]["payload"]["paths"], [os.fsencode(odd).decode("utf-8", "replace")])

        # A new document starts with no listeners, so it hears nothing.
        session.refresh()
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load again")
        session.execute_sync("window.__seen = []; window.addEventListener('shell-event',"
                             " (e) => window.__seen.push(e.detail));")
        self.display.drop_files(app.window, [odd], *centre)
        # Once it listens, the next drop reaches it, behind anything the
        # first one sent: so that one sent nothing.
        session.execute_sync("return window.__shell__.invoke('event.listen', {event: 'drag-drop'})")
        self.display.drop_files(app.window, [odd], *centre)
        seen = wait_until(lambda: session.execute_sync("return window.__seen"), 10, what="the second drop's event")
        self.assertTrue(app.alive(), app.stderr_text())
        self.assertEqual([e["event"] for e in seen], ["drag-drop"])


class FirstClick(MirovaneTestCase):
    """A click into the inactive window activates it and stops there."""

    def test_the_activating_click_does_not_reach_the_page(self):
        both = self.start_session()
        app, session = both.app, both.session
        workdir = Path(tempfile.mkdtemp(prefix="xterm-", dir=self.display.tmp))
        xterm = Process(["xterm", "-geometry", "40x8+0+0", "-title", "other-client"], env=self.display.env,
                        workdir=workdir, name="xterm")
        self.addCleanup(xterm.stop)
        other = self.display.search("^other-client$", pid=xterm.pid, timeout=10)[0]
        self.display.windowactivate(other)
        wait_until(lambda: self.display.active_window() == other, 10, what="the other client to be active")

        # Where the input lies on the screen: window, web view in it, field in the page.
        view = session.execute_sync("return window.__shell__.invoke('webview.position')")
        field = session.find("input").rect
        win = app.geometry()
        x = win.x + view["x"] + field["x"] + 20
        y = win.y + view["y"] + field["y"] + field["height"] / 2
        focused = "return document.activeElement === document.querySelector('input')"
        session.execute_sync("""
            window.__pointer = [];
            const input = document.querySelector('input');
            for (const type of ['mousedown', 'focusin'])
              window.addEventListener(type, (e) => e.target === input && window.__pointer.push(type), true);
        """)

        self.display.xdotool("mousemove", str(int(x)), str(int(y)), "click", "1")
        wait_until(app.is_active, 10, what="the app to become active")
        # Once the app has handled the click, a call into the page comes
        # behind anything the click sent there.
        app.round_trip()
        self.assertEqual(session.execute_sync("return window.__pointer"), [], "the activating click reached the page")

        # A press right after the activation counts as the activating one
        # too: the first click that gets through focuses the input.
        def click_focuses():
            self.display.xdotool("click", "1")
            app.round_trip()
            return session.execute_sync(focused)
        wait_until(click_focuses, 10, what="a later click to focus the input")
        self.assertEqual(session.execute_sync("return window.__pointer"), ["mousedown", "focusin"])


if __name__ == "__main__":
    unittest.main()
