#!/usr/bin/env python3
"""Hot-key latency: from `xdotool key alt+space` to the main window unmapped.

Starts the app under Xvfb + openbox (the end-to-end harness's display),
toggles the window 20 times and prints the median, minimum and maximum time
from starting xdotool to the X server's UnmapNotify for the window, next to
how long xdotool runs until it exits. A figure, not a test: it never fails on a
time.

    python3 bench/hotkey_latency.py [--runs 20]
"""

import argparse
import ctypes
import ctypes.util
import select
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from harness import App, Display, wait_until  # noqa: E402

STRUCTURE_NOTIFY_MASK = 1 << 17
UNMAP_NOTIFY, MAP_NOTIFY = 18, 19


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class MapWatch:
    """Map and unmap notifications of one window, on a connection of our own."""

    def __init__(self, display_name: str, window: int):
        x = self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise SystemExit(f"cannot open display {display_name}")
        x.XSelectInput(self.dpy, window, STRUCTURE_NOTIFY_MASK)
        x.XFlush(self.dpy)
        self.fd = x.XConnectionNumber(self.dpy)

    def drain(self):
        ev = XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(ev))

    def wait(self, kind: int, timeout: float = 5.0) -> float:
        """Monotonic time at which an event of `kind` was read."""
        deadline = time.monotonic() + timeout
        ev = XEvent()
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(ev))
                if ev.type == kind:
                    return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit("the window did not change state in time")
            select.select([self.fd], [], [], left)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def xdotool(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True, stdin=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    runs = parser.parse_args().runs

    with Display() as display:
        app = App(display).start()
        try:
            wid = app.wait_window()
            wait_until(app.is_viewable, 10, what="the main window")
            time.sleep(1.0)  # let the page settle
            watch = MapWatch(display.name, int(wid))
            hide_ms, tool_ms = [], []
            for _ in range(runs):
                watch.drain()
                start = time.monotonic()
                tool = subprocess.Popen(["xdotool", "key", "alt+space"], env=display.env,
                                        stdin=subprocess.DEVNULL)
                hide_ms.append((watch.wait(UNMAP_NOTIFY) - start) * 1000)
                tool.wait()
                tool_ms.append((time.monotonic() - start) * 1000)
                xdotool(display.env, "key", "alt+space")
                watch.wait(MAP_NOTIFY)
                time.sleep(0.1)
            watch.close()
        finally:
            app.stop()

    print(f"hot-key to window unmapped, {runs} toggles: median {statistics.median(hide_ms):.1f} ms "
          f"(min {min(hide_ms):.1f}, max {max(hide_ms):.1f})")
    print(f"xdotool run to its exit: median {statistics.median(tool_ms):.1f} ms "
          "(its start-up is part of the figure above)")


if __name__ == "__main__":
    main()
