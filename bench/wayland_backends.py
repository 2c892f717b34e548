#!/usr/bin/env python3
"""The app on a Wayland desktop through XWayland (what it uses) and as a
native Wayland client, side by side under weston nested in Xvfb (as the
end-to-end tests run it), with the shortcut portal of the tests.

    python3 bench/wayland_backends.py [--rounds 5] [--settle 3] [--binary PATH]

For each backend, round by round: **frame**, from the start until the
window's first frame is on weston's screen (the interface colour covers part
of it, read from the host X server); the memory of the app's process tree
SETTLE seconds later (Pss, from smaps_rollup), and that of the XWayland
server, which weston starts for X clients and which a desktop keeps for
its other X applications; and whether the desktop
action hides and shows it and the shown window has the page's focus, alone
and over a native client that took the focus. The app allows only X11 for
GDK; the native run lifts that with a preloaded no-op
gdk_set_allowed_backends, built here with cc. Prints a table (median,
min-max); fails only when the app cannot be driven.
"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))

from harness import AppSession, Display, binary, descendants, wait_until  # noqa: E402
from startup import process_name, pss_kib  # noqa: E402
from test_portal import ShortcutsPortal, toggle_action  # noqa: E402
from test_wayland import NativeClient, Weston  # noqa: E402

INTERFACE = (0x02, 0x06, 0x18)
OUTPUT = (1600, 1000)


class HostScreen:
    """Pixels of the host X server's screen (weston's output window)."""

    def __init__(self, name: str):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.dpy = self.x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open {name}")
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def interface_share(self, step: int = 40) -> float:
        """Share of a grid of points over weston's output in the interface colour."""
        width, height = OUTPUT
        image = self.x.XGetImage(self.dpy, self.root, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        hits = total = 0
        for y in range(step // 2, height, step):
            for x in range(step // 2, width, step):
                pixel = self.x.XGetPixel(image, x, y)
                total += 1
                hits += ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255) == INTERFACE
        # XDestroyImage is a macro for the image's own destroy function
        # (the second of its function pointers, after 88 bytes of fields).
        destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(ctypes.c_void_p.from_address(image + 96).value)
        destroy(image)
        return hits / total


def total_pss_kib(pids) -> int:
    return sum(pss_kib(pid) or 0 for pid in pids)


def shim(folder: Path) -> Path:
    source = folder / "allow.c"
    source.write_text("void gdk_set_allowed_backends(const char* backends) { (void)backends; }\n")
    library = folder / "allow.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source], check=True)
    return library


def one_run(weston, host: HostScreen, env: dict, settle: float) -> dict:
    display = weston.display
    # The last run's window gone from the screen first, for good.
    clear = []
    wait_until(lambda: clear.append(host.interface_share() == 0) or clear[-3:] == [True] * 3, 30, interval=0.1,
               what="an empty desktop")
    started = time.monotonic()
    both = AppSession(display, env=env)
    both.app.start()
    try:
        frame = None
        deadline = started + 30
        while time.monotonic() < deadline:
            if host.interface_share() > 0.05:
                frame = time.monotonic() - started
                break
            time.sleep(0.005)
        both.attach(30, window=False)
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 30,
                   what="the page to load")
        time.sleep(max(0.0, settle - (time.monotonic() - started)))
        memory = total_pss_kib([both.app.pid, *descendants(both.app.pid)])
        server = total_pss_kib(p for p in descendants(weston.proc.pid) if process_name(p) == "Xwayland")

        def focused():
            return session.execute_sync("return document.hasFocus()")

        def visible():
            return session.execute_sync("return document.visibilityState") == "visible"

        def toggle():
            toggle_action(display.env)

        def attempt(check, seconds=5.0):
            try:
                wait_until(check, seconds, what="state")
                return True
            except Exception:
                return False

        works = {"focused at start": attempt(focused)}
        toggle()
        works["hidden"] = attempt(lambda: not visible())
        toggle()
        works["shown and focused"] = attempt(lambda: visible() and focused())
        native = NativeClient(display)
        try:
            attempt(native.focused, 15)
            works["unfocused under a native client"] = attempt(lambda: not focused())
            toggle()
            attempt(lambda: not visible())
            toggle()
            works["shown and focused over it"] = attempt(lambda: visible() and focused() and not native.focused())
        finally:
            native.stop()
        return {"frame": frame, "pss": memory, "server": server, "works": works}
    finally:
        both.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--binary", type=Path, default=None)
    args = parser.parse_args()
    if args.binary:
        os.environ["MIROVANE_BIN"] = str(args.binary.resolve())
    print(f"binary: {binary()}")

    host = Display(window_manager=None).start()
    try:
        weston = Weston(host, OUTPUT)
        portal = ShortcutsPortal(weston.display)
        screen = HostScreen(host.name)
        library = shim(Path(tempfile.mkdtemp(prefix="bench-", dir=host.tmp)))
        backends = {"XWayland": {}, "native Wayland": {"GDK_BACKEND": "wayland", "LD_PRELOAD": str(library)}}
        results = {name: [] for name in backends}
        for n in range(args.rounds):
            for name, env in backends.items():
                results[name].append(one_run(weston, screen, env, args.settle))
                r = results[name][-1]
                frame = f"{r['frame']:.3f} s" if r["frame"] is not None else "not seen"
                print(f"round {n + 1} {name}: frame {frame}, Pss {r['pss'] / 1024:.0f} MiB, {r['works']}",
                      flush=True)
        portal.stop()
        weston.stop()
    finally:
        host.stop()

    def spread(values, unit, scale=1.0, digits=0):
        values = [v * scale for v in values if v is not None]
        if not values:
            return "-"
        return f"{statistics.median(values):.{digits}f} {unit} ({min(values):.{digits}f}-{max(values):.{digits}f})"

    print("\n| backend | first frame | Pss of the process tree | XWayland server Pss | works in every round |")
    print("|---|---|---|---|---|")
    for name, runs in results.items():
        works = [k for k in runs[0]["works"] if all(r["works"][k] for r in runs)]
        fails = [k for k in runs[0]["works"] if not all(r["works"][k] for r in runs)]
        print(f"| {name} | {spread([r['frame'] for r in runs], 'ms', 1000)} | "
              f"{spread([r['pss'] for r in runs], 'MiB', 1 / 1024)} | "
              f"{spread([r['server'] for r in runs], 'MiB', 1 / 1024)} | {', '.join(works) or '-'}"
              f"{' (not: ' + ', '.join(fails) + ')' if fails else ''} |")


if __name__ == "__main__":
    main()
