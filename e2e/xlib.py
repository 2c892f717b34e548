"""The harness's own X clients over Xlib (ctypes): a connection with the
calls they share, and XEvents, which watches windows map and unmap and
makes round trips through another client's event queue."""

from __future__ import annotations

import ctypes
import ctypes.util
import itertools
import select
import time

from processes import COMMAND_TIMEOUT, HarnessError


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XMapEvent(ctypes.Structure):
    """MapNotify and UnmapNotify alike: `event` is the window selected on,
    `window` the one that changed."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


ClientMessage, SelectionRequest, SelectionNotify = 33, 30, 31
UnmapNotify, MapNotify = 18, 19
StructureNotifyMask, SubstructureNotifyMask = 1 << 17, 1 << 19


def as_event(ev: XEvent, kind):
    return ctypes.cast(ctypes.byref(ev), ctypes.POINTER(kind)).contents


# Xlib's own handler ends the process on any error, such as a request about
# a window that has gone; this one counts them, for the caller to ask.
_errors = [0]


@ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
def _count_error(display, event):
    _errors[0] += 1
    return 0


class XConnection:
    """One connection to the X server, closed on leaving the with block."""

    def __init__(self, display_name: str):
        path = ctypes.util.find_library("X11")
        if not path:
            raise HarnessError("libX11 not found")
        x = self.x = ctypes.CDLL(path)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler(ctypes.cast(_count_error, ctypes.c_void_p))
        self.dpy = x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise HarnessError(f"cannot open display {display_name}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.atoms = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def atom(self, name: str) -> int:
        if name not in self.atoms:
            self.atoms[name] = self.x.XInternAtom(self.dpy, name.encode(), 0)
        return self.atoms[name]

    def alt_space_held(self) -> bool:
        """Whether another client holds Alt+Space: a grab of it is refused."""
        x = self.x
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_int]
        x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
        code = x.XKeysymToKeycode(self.dpy, 0x20)  # XK_space
        mod1 = 1 << 3
        x.XSync(self.dpy, 0)
        before = _errors[0]
        x.XGrabKey(self.dpy, code, mod1, self.root, 0, 1, 1)
        x.XSync(self.dpy, 0)
        held = _errors[0] != before
        if not held:
            x.XUngrabKey(self.dpy, code, mod1, self.root)
            x.XSync(self.dpy, 0)
        return held

    def send_message(self, target: int, message: str, *data: int, to: int | None = None, mask: int = 0):
        """A ClientMessage about `target`, sent to `to` (target itself by default)."""
        ev = XClientMessageEvent(type=ClientMessage, window=target, message_type=self.atom(message), format=32)
        for i, value in enumerate(data):
            ev.data[i] = value
        self.x.XSendEvent(self.dpy, target if to is None else to, 0, mask, ctypes.byref(ev))
        self.x.XFlush(self.dpy)

    def next_event(self, deadline: float) -> XEvent | None:
        """The next event, or None once the deadline (time.monotonic()) has passed."""
        fd = self.x.XConnectionNumber(self.dpy)
        while not self.x.XPending(self.dpy):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([fd], [], [], left)
        ev = XEvent()
        self.x.XNextEvent(self.dpy, ctypes.byref(ev))
        return ev


class XEvents(XConnection):
    """Records, in the server's order, the windows that map and unmap among
    the root's children (override-redirect pop-ups, window manager frames)
    and among the windows given to watch(); and makes round trips through
    the event queue of the client that owns a window.

    A round trip sends that window _NET_WM_PING, which the toolkit answers
    when it reads the message: after every event queued before it (a key
    press, say) has been handled, and after the server has carried out what
    the client asked for while handling them, such as mapping a menu."""

    _stamps = itertools.count(1)

    def __init__(self, display_name: str):
        super().__init__(display_name)
        self.changes: list[tuple[str, int]] = []  # ("map" | "unmap", window)
        self.watched: set[int] = set()
        # The answer to a ping goes to the root's substructure.
        self.x.XSelectInput(self.dpy, self.root, SubstructureNotifyMask)
        self.x.XSync(self.dpy, 0)

    def watch(self, wid: int | str):
        """From now on records wid's own maps and unmaps too."""
        self.watched.add(int(wid))
        self.x.XSelectInput(self.dpy, int(wid), StructureNotifyMask)
        self.x.XSync(self.dpy, 0)

    def round_trip(self, wid: int | str, timeout: float = COMMAND_TIMEOUT):
        """Returns once the client of window wid has handled everything the
        server queued for it before now; fails if it never answers (it hangs,
        or it has ended)."""
        stamp = next(self._stamps)
        errors = _errors[0]
        self.send_message(int(wid), "WM_PROTOCOLS", self.atom("_NET_WM_PING"), stamp, int(wid))
        self.x.XSync(self.dpy, 0)
        if _errors[0] != errors:
            raise HarnessError(f"window {wid} is gone: its client cannot answer a ping")
        deadline = time.monotonic() + timeout
        while (ev := self.next_event(deadline)) is not None:
            if self._record(ev):
                continue
            if ev.type == ClientMessage:
                msg = as_event(ev, XClientMessageEvent)
                if (msg.message_type == self.atom("WM_PROTOCOLS") and msg.data[0] == self.atom("_NET_WM_PING")
                        and msg.data[1] == stamp):
                    return
        raise HarnessError(f"window {wid}'s client did not answer a ping within {timeout} s")

    def drain(self) -> list[tuple[str, int]]:
        """Every change recorded so far, the ones the server has sent since included."""
        while self.x.XPending(self.dpy):
            ev = XEvent()
            self.x.XNextEvent(self.dpy, ctypes.byref(ev))
            self._record(ev)
        return list(self.changes)

    def _record(self, ev: XEvent) -> bool:
        if ev.type not in (MapNotify, UnmapNotify):
            return False
        change = as_event(ev, XMapEvent)
        # What clients send themselves (a withdrawn window's notice to the
        # window manager) repeats what the server reported.
        if change.send_event:
            return True
        # A watched child of the root is reported twice, once for each selection.
        if change.event != change.window and change.window in self.watched:
            return True
        self.changes.append(("map" if ev.type == MapNotify else "unmap", change.window))
        return True
