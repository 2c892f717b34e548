"""End-to-end harness: the real executable in a real WebKit view under Xvfb.

Tests import everything from here; the parts live in processes.py (paths,
time limits, child processes), xdisplay.py (Xvfb, window manager, D-Bus),
xlib.py (the harness's own X clients: map watcher, round trips), xdnd.py
(file drops), webdriver_client.py and fixtures.py (the app and the test
cases).

Python 3 standard library only. Every process the harness starts runs in a
process group of its own and is killed at teardown, even when a test fails.

Quick reference
---------------
MirovaneTestCase(unittest.TestCase)      one Display per test class
    class attributes: screen = "1920x1080x24", window_manager = "test"
                      ("test": openbox without its Alt+Space binding,
                       "stock": openbox's own configuration, None: no WM)
    self.display                         the class's Display
    self.start_app(*args, env=None, wait=True, binary_path=None) -> App
                                         (fresh app, stopped at the end of
                                         the test)
    self.start_session(*args, env=None, binary_path=None) -> AppSession
                                         (app + WebDriver session attached)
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
    WEBKIT_DISABLE_COMPOSITING_MODE=1), .new_home() -> fresh HOME env,
    .bus (the session D-Bus daemon's Process)
    .xdotool(*args), .key(*keys), .keydown(key), .keyup(key), .type(text),
    .search(name_regex, pid=None, visible=True, timeout=0) -> [window ids],
    .windowactivate(wid), .windowminimize(wid), .active_window() -> wid|None,
    .root_property(name) -> str, .screenshot(path, window="root"),
    .pixels(window="root", crop=None) -> raw RGB bytes, .image_spread(path)
    (0 for a plain-coloured image), .pointer_move(x, y),
    .drop_files(wid, paths, x, y) -> True (dropped and accepted), False
    (refused), None (the window takes no drops)
    The server repeats held keys after KEY_REPEAT_DELAY, then every
    KEY_REPEAT_INTERVAL seconds.

App(display, args=(), binary_path=None, env=None)   the executable as a
    subprocess; env entries set to None are removed (e.g. {"DISPLAY": None})
    .start(), .wait_window(timeout=20) -> wid, .window (last found),
    .geometry() -> Geometry(x, y, width, height), .frame_geometry(),
    .map_state() ("IsViewable", "IsUnMapped", ...), .is_viewable(),
    .wm_state() -> set of _NET_WM_STATE atoms, .title(),
    .is_active(), .close() (WM_DELETE_WINDOW via wmctrl -c),
    .wait_exit(timeout=10) -> status, .returncode, .stderr_text(),
    .stop() (kill the process group), .screenshot(path), .pids() (app and
    WebKit children), .round_trip() (returns once the app has handled every
    X event sent to it before, a key press say; fails if it never answers)

XEvents(display_name)   with-block; an X connection of its own that records
    maps and unmaps of the root's children (pop-up menus) and of windows
    given to .watch(wid), in the server's order: .drain() -> [("map" |
    "unmap", window)]; .round_trip(wid) as App.round_trip, after which
    .drain() holds every change the client made until then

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
          returns once the session exists and the main window is mapped
          (.app.start() then .attach(window=True) does the same in two
          steps, for what must happen between them); .stop()

Helpers: wait_until(predicate, timeout) -> its first true value;
    run(argv, env, timeout) -> CompletedProcess; Process(argv, env, workdir,
    name) for any other client (killed with the rest); descendants(pid);
    web_processes(app) -> the app's web content processes.

Environment: MIROVANE_BIN overrides the executable (default build/e2e/mirovane).
MIROVANE_SANITIZER_LOGS names the folder where a sanitized executable writes
its reports (its ASAN_OPTIONS/UBSAN_OPTIONS log_path): a report written during
a test, or during a class's shared app, fails that test or class.
"""

from __future__ import annotations

from fixtures import App, AppSession, MirovaneTestCase, SanitizerReports, SharedAppTestCase
from processes import (ARTIFACTS, COMMAND_TIMEOUT, HTTP_TIMEOUT, ROOT, START_TIMEOUT, TITLE,
                       HarnessError, Process, binary, descendants, free_port, run, stop_all,
                       wait_until, web_processes, xwininfo)
from webdriver_client import ELEMENT_KEY, Element, Session, WebDriver, WebDriverError
from xdisplay import KEY_REPEAT_DELAY, KEY_REPEAT_INTERVAL, Display, Geometry
from xdnd import XdndSource
from xlib import XEvents

__all__ = [
    "ARTIFACTS", "COMMAND_TIMEOUT", "ELEMENT_KEY", "HTTP_TIMEOUT", "KEY_REPEAT_DELAY", "KEY_REPEAT_INTERVAL",
    "ROOT", "START_TIMEOUT", "TITLE",
    "App", "AppSession", "Display", "Element", "Geometry", "HarnessError", "MirovaneTestCase",
    "Process", "SanitizerReports", "Session", "SharedAppTestCase", "WebDriver", "WebDriverError",
    "XEvents", "XdndSource", "binary", "descendants", "free_port", "run", "stop_all", "wait_until",
    "web_processes", "xwininfo",
]
