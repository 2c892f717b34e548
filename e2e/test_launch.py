"""Launch: what the screen shows from the moment the window maps until the
interface is drawn. The window must show the page's background (#0f172a)
the whole time: never the toolkit's light grey, never a white web view."""

import collections
import ctypes
import ctypes.util
import os
import time
import unittest

from harness import START_TIMEOUT, HarnessError, MirovaneTestCase

PLACEHOLDER = (0x0F, 0x17, 0x2A)  # the page body's background
UI = (0x02, 0x06, 0x18)           # the view's own background: the interface is drawn
TOLERANCE = 3
UI_SHARE = 0.3                    # of the sampled pixels, for the interface to count as drawn
LIGHT_SHARE = 0.01                # more light pixels than this in one poll is a light frame

IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def _xlib():
    lib = ctypes.CDLL(ctypes.util.find_library("X11"))
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]
    lib.XGetImage.restype = ctypes.POINTER(_Image)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XSetErrorHandler.restype = ctypes.c_void_p
    return lib


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


class ScreenSampler:
    """Reads the screen as the user sees it: lines of the root window across
    a new top-level window (the window manager's frame around the app's),
    between 15 % and 95 % of its height, below the title and menu bars."""

    def __init__(self, display_name: str, rows: int = 16, step: int = 3):
        self.x = _xlib()
        # Windows may go while they are looked at: ignore those errors.
        self.x.XSetErrorHandler(_ERROR_HANDLER)
        self.dpy = self.x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise HarnessError(f"cannot open {display_name}")
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.rows, self.step = rows, step
        self.before = set(self._children())

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def _children(self):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(kids), ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def new_window(self):
        """The geometry (x, y, width, height) of a mapped top-level window
        that was not there when the sampler started, or None."""
        for w in self._children():
            if w in self.before:
                continue
            a = _WindowAttributes()
            if not self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(a)):
                continue
            if a.map_state == IS_VIEWABLE and a.width >= 300 and a.height >= 300:
                return a.x, a.y, a.width, a.height
        return None

    def sample(self, geometry):
        """Shares of the sampled pixels that are light (every channel at
        least 200), the placeholder and the interface's colour, and the
        most common other colours."""
        gx, gy, gw, gh = geometry
        n = light = placeholder = ui = 0
        others = collections.Counter()
        close = lambda p, c: all(abs(a - b) <= TOLERANCE for a, b in zip(p, c))  # noqa: E731
        for i in range(self.rows):
            y = gy + int(gh * (0.15 + 0.8 * i / max(1, self.rows - 1)))
            image = self.x.XGetImage(self.dpy, self.root, gx, y, gw, 1, ALL_PLANES, Z_PIXMAP)
            if not image:
                continue
            try:
                img = image.contents
                if img.bits_per_pixel != 32:
                    raise HarnessError(f"unexpected screen format: {img.bits_per_pixel} bits per pixel")
                line = ctypes.string_at(img.data, img.bytes_per_line)
            finally:
                self.x.XFree(image.contents.data)
                self.x.XFree(image)
            for px in range(0, gw, self.step):
                b, g, r = line[4 * px], line[4 * px + 1], line[4 * px + 2]
                p = (r, g, b)
                n += 1
                if r >= 200 and g >= 200 and b >= 200:
                    light += 1
                elif close(p, PLACEHOLDER):
                    placeholder += 1
                elif close(p, UI):
                    ui += 1
                else:
                    others["#%02x%02x%02x" % p] += 1
        n = max(n, 1)
        return light / n, placeholder / n, ui / n, others.most_common(4)


class LaunchFrames(MirovaneTestCase):
    """Several launches, each watched from exec to the first frame of the
    interface; any light frame in between fails."""

    launches = 3
    env: dict = {}

    def watch_launch(self, cpus=None):
        """Starts the app and polls the screen until the interface shows.
        Returns the polls from the window's map: (ms since exec, light,
        placeholder, ui shares)."""
        sampler = ScreenSampler(self.display.name)
        self.addCleanup(sampler.close)
        own = os.sched_getaffinity(0)
        if cpus:
            # The app inherits the affinity: a machine with that many cores.
            os.sched_setaffinity(0, cpus)
        try:
            started = time.monotonic()
            app = self.start_app(env=self.env, wait=False)
        finally:
            os.sched_setaffinity(0, own)
        polls = []
        geometry = None
        deadline = started + START_TIMEOUT
        while time.monotonic() < deadline:
            if not app.alive():
                self.fail(f"the app exited with status {app.returncode}:\n{app.stderr_text()}")
            if geometry is None:
                geometry = sampler.new_window()
                if geometry is None:
                    time.sleep(0.002)
                    continue
            now = (time.monotonic() - started) * 1000
            light, placeholder, ui, others = sampler.sample(geometry)
            # The window manager may move the window into place meanwhile: a
            # poll taken where the window no longer is shows what is behind.
            moved_to = sampler.new_window() or geometry
            if moved_to != geometry:
                geometry = moved_to
                continue
            polls.append((now, light, placeholder, ui, geometry, others))
            if ui >= UI_SHARE:
                break
        else:
            self.fail(f"the interface was not drawn within {START_TIMEOUT} s; last polls: {polls[-3:]}")
        app.stop()
        return polls

    def check_launch(self, polls):
        before_ui = polls[:-1]
        light = [(round(t), round(share, 3), o) for t, share, _, _, _, o in before_ui if share > LIGHT_SHARE]
        self.assertFalse(light, f"{len(light)} of {len(before_ui)} polls before the interface was drawn "
                                f"saw a light frame (ms after exec, share of light pixels, commonest colours): "
                                f"{light[:8]}")
        # What the window shows meanwhile is the page's background, nothing
        # else; a poll that meets the interface half drawn (some of its own
        # colour already there, as on a slow machine) is the interface coming.
        other = [(round(t), round(1 - p - u, 3), g, o) for t, _, p, u, g, o in before_ui if p + u < 0.97 and u == 0]
        self.assertFalse(other, f"{len(other)} of {len(before_ui)} polls saw neither the placeholder nor "
                                f"the interface (ms after exec, share of other pixels, window, commonest colours): "
                                f"{other[:8]}")

    def test_every_launch_is_dark_from_map_to_the_first_frame(self):
        for i in range(self.launches):
            with self.subTest(launch=i):
                polls = self.watch_launch()
                self.assertGreater(len(polls), 0)
                self.check_launch(polls)

    def test_a_launch_on_one_core_is_dark_too(self):
        # Slower start-up, more frames between map and interface.
        polls = self.watch_launch(cpus={sorted(os.sched_getaffinity(0))[0]})
        self.check_launch(polls)


class LaunchFramesAtScale2(LaunchFrames):
    screen = "2560x1700x24"
    env = {"GDK_SCALE": "2"}
    launches = 2

    test_a_launch_on_one_core_is_dark_too = None


if __name__ == "__main__":
    unittest.main()
