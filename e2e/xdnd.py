"""A drag source over Xlib, for dropping files on a window."""

from __future__ import annotations

import ctypes
import ctypes.util
import select
import time

from processes import HarnessError


class XdndSource:
    """A minimal XDND drag source over Xlib (ctypes): offers text/uri-list
    and performs enter, position, drop on a target window."""

    XDND_VERSION = 5

    class XClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XSelectionRequestEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                    ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                    ("time", ctypes.c_ulong)]

    class XSelectionEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                    ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]

    class XEvent(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]

    ClientMessage, SelectionRequest, SelectionNotify = 33, 30, 31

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
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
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
        self.dpy = x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise HarnessError(f"cannot open display {display_name}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.window = x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.atoms = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x.XDestroyWindow(self.dpy, self.window)
        self.x.XCloseDisplay(self.dpy)

    def atom(self, name: str) -> int:
        if name not in self.atoms:
            self.atoms[name] = self.x.XInternAtom(self.dpy, name.encode(), 0)
        return self.atoms[name]

    def _send(self, target: int, message: str, *data: int):
        ev = self.XClientMessageEvent(type=self.ClientMessage, window=target,
                                      message_type=self.atom(message), format=32)
        for i, value in enumerate(data):
            ev.data[i] = value
        self.x.XSendEvent(self.dpy, target, 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.dpy)

    def _xdnd_aware(self, window: int) -> bool:
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        self.x.XGetWindowProperty(self.dpy, window, self.atom("XdndAware"), 0, 1, 0, 0,
                                  ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count),
                                  ctypes.byref(after), ctypes.byref(data))
        if data:
            self.x.XFree(data)
        return count.value > 0

    def _next_event(self, deadline: float):
        fd = self.x.XConnectionNumber(self.dpy)
        while not self.x.XPending(self.dpy):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([fd], [], [], left)
        ev = self.XEvent()
        self.x.XNextEvent(self.dpy, ctypes.byref(ev))
        return ev

    def drop(self, target: int, uris: list[str], x: int, y: int, timeout: float) -> bool | None:
        if not self._xdnd_aware(target):
            return None
        payload = "".join(uri + "\r\n" for uri in uris).encode()
        uri_list, selection = self.atom("text/uri-list"), self.atom("XdndSelection")
        now = 0  # CurrentTime
        self.x.XSetSelectionOwner(self.dpy, selection, self.window, now)
        self._send(target, "XdndEnter", self.window, self.XDND_VERSION << 24, uri_list, 0, 0)
        self._send(target, "XdndPosition", self.window, 0, (x << 16) | y, now, self.atom("XdndActionCopy"))
        deadline = time.monotonic() + timeout
        accepted = dropped = False
        while time.monotonic() < deadline:
            ev = self._next_event(deadline)
            if ev is None:
                break
            if ev.type == self.ClientMessage:
                msg = ctypes.cast(ctypes.byref(ev), ctypes.POINTER(self.XClientMessageEvent)).contents
                if msg.message_type == self.atom("XdndStatus") and not dropped:
                    accepted = bool(msg.data[1] & 1)
                    if not accepted:
                        self._send(target, "XdndLeave", self.window, 0, 0, 0, 0)
                        return False
                    self._send(target, "XdndDrop", self.window, 0, now, 0, 0)
                    dropped = True
                elif msg.message_type == self.atom("XdndFinished"):
                    return bool(msg.data[1] & 1)
            elif ev.type == self.SelectionRequest:
                req = ctypes.cast(ctypes.byref(ev), ctypes.POINTER(self.XSelectionRequestEvent)).contents
                reply = self.XSelectionEvent(type=self.SelectionNotify, requestor=req.requestor,
                                             selection=req.selection, target=req.target, time=req.time)
                if req.target == uri_list:
                    self.x.XChangeProperty(self.dpy, req.requestor, req.property, uri_list, 8, 0,
                                           payload, len(payload))
                    reply.property = req.property
                elif req.target == self.atom("TARGETS"):
                    targets = (ctypes.c_ulong * 1)(uri_list)
                    self.x.XChangeProperty(self.dpy, req.requestor, req.property, self.atom("ATOM"), 32, 0,
                                           ctypes.cast(targets, ctypes.c_char_p), 1)
                    reply.property = req.property
                self.x.XSendEvent(self.dpy, req.requestor, 0, 0, ctypes.byref(reply))
                self.x.XFlush(self.dpy)
        if not dropped:
            self._send(target, "XdndLeave", self.window, 0, 0, 0, 0)
        return dropped
