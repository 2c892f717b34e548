#!/usr/bin/env python3
"""Hot-key latency while the page is busy: from an Alt+Space press to the
main window's unmap or map, with the page idle and then with the page making
bridge calls as fast as it can.

Starts the e2e build under Xvfb + openbox (the end-to-end harness's display)
with WebDriver attached. The key is pressed through XTest on a connection of
this script's own, and the time runs from flushing the press to reading the
X server's UnmapNotify or MapNotify for the window on a second connection,
so neither a tool's start-up nor the window manager's polling is counted.
Each phase toggles the window N times (hide, show, ...); under load the page
keeps `--in-flight` `daemon_status` calls outstanding, each answered call
followed at once by another, and the calls per second it reached are
printed with the figures. A figure, not a test: it never fails on a time.

    python3 bench/hotkey_busy.py [--presses 40] [--in-flight 1000] [--binary PATH]
"""

import argparse
import ctypes
import ctypes.util
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from harness import AppSession, Display, wait_until  # noqa: E402
from xlib import MapNotify, UnmapNotify, XConnection, XEvents, XMapEvent, as_event  # noqa: E402

XK_ALT_L, XK_SPACE = 0xFFE9, 0x0020

FLOOD = """
  const inFlight = arguments[0];
  const flood = window.__flood = {calls: 0, errors: 0, stop: false, running: 0};
  const worker = async () => {
    flood.running++;
    while (!flood.stop) {
      try {
        await window.__shell__.invoke('daemon_status');
        flood.calls++;
      } catch (e) {
        flood.errors++;
      }
    }
    flood.running--;
  };
  for (let i = 0; i < inFlight; i++) worker();
  return true;
"""

READ = "const f = window.__flood; return {calls: f.calls, errors: f.errors, now: performance.now()};"
STOP = "window.__flood.stop = true; return true;"


class Keyboard(XConnection):
    """Presses Alt+Space through XTest."""

    def __init__(self, display_name: str):
        super().__init__(display_name)
        path = ctypes.util.find_library("Xtst")
        if not path:
            raise SystemExit("libXtst not found (package libxtst6)")
        self.xtst = ctypes.CDLL(path)
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.alt = self.x.XKeysymToKeycode(self.dpy, XK_ALT_L)
        self.space = self.x.XKeysymToKeycode(self.dpy, XK_SPACE)

    def alt_space(self) -> float:
        """Sends the press and release; returns the monotonic time of the flush."""
        for code, down in ((self.alt, 1), (self.space, 1), (self.space, 0), (self.alt, 0)):
            self.xtst.XTestFakeKeyEvent(self.dpy, code, down, 0)
        start = time.monotonic()
        self.x.XFlush(self.dpy)
        return start


def wait_change(events: XEvents, wid: int, kind: int, timeout: float = 10.0) -> float:
    """Monotonic time at which the server's notice of kind for wid was read."""
    deadline = time.monotonic() + timeout
    while (ev := events.next_event(deadline)) is not None:
        if ev.type == kind:
            change = as_event(ev, XMapEvent)
            if change.window == wid and not change.send_event:
                return time.monotonic()
    raise SystemExit("the window did not " + ("map" if kind == MapNotify else "unmap") + f" within {timeout} s")


def drain(events: XEvents):
    while events.x.XPending(events.dpy):
        events.next_event(time.monotonic())


def toggles(keyboard: Keyboard, events: XEvents, wid: int, presses: int) -> list[float]:
    """Milliseconds from each press to the window's unmap (odd presses) or map."""
    times = []
    for i in range(presses):
        kind = UnmapNotify if i % 2 == 0 else MapNotify
        drain(events)
        start = keyboard.alt_space()
        times.append((wait_change(events, wid, kind) - start) * 1000)
        # Apart, so that one press never lands in the previous one's work.
        time.sleep(0.15)
    return times


def quantile(values: list[float], q: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def report(name: str, times: list[float]):
    print(f"  {name:<8} median {statistics.median(times):6.1f} ms   p90 {quantile(times, 0.9):6.1f} ms   "
          f"worst {max(times):6.1f} ms   ({len(times)} presses: "
          f"unmap median {statistics.median(times[0::2]):.1f}, map median {statistics.median(times[1::2]):.1f})")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--presses", type=int, default=40)
    parser.add_argument("--in-flight", type=int, default=1000, help="bridge calls the page keeps outstanding")
    parser.add_argument("--binary", help="the executable (default: MIROVANE_BIN or build/e2e/mirovane)")
    options = parser.parse_args()
    if options.binary:
        os.environ["MIROVANE_BIN"] = options.binary
    presses = options.presses + options.presses % 2  # ends shown, as it began

    with Display() as display:
        both = AppSession(display).start()
        try:
            session = both.session
            wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                       what="the page to load")
            wait_until(both.app.is_viewable, 10, what="the main window")
            wid = int(both.app.window)
            with Keyboard(display.name) as keyboard, XEvents(display.name) as events:
                events.watch(wid)
                # The first toggles warm the paths up.
                toggles(keyboard, events, wid, 2)
                idle = toggles(keyboard, events, wid, presses)

                session.execute_sync(FLOOD, options.in_flight)
                wait_until(lambda: session.execute_sync(READ)["calls"] > 10 * options.in_flight, 30,
                           what="the page's calls to get going")
                before, t0 = session.execute_sync(READ), time.monotonic()
                busy = toggles(keyboard, events, wid, presses)
                after, t1 = session.execute_sync(READ), time.monotonic()
                session.execute_sync(STOP)
        finally:
            both.stop()

    rate = (after["calls"] - before["calls"]) / (t1 - t0)
    print(f"Alt+Space to the window's unmap or map, {presses} presses a phase")
    report("idle", idle)
    report("busy", busy)
    print(f"  the page under load: {options.in_flight} calls in flight, {rate:,.0f} calls/s while the presses ran "
          f"({after['errors']} failed)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
