"""A drag source over Xlib, for dropping files on a window."""

from __future__ import annotations

import ctypes
import time

from xlib import ClientMessage, SelectionNotify, SelectionRequest, XClientMessageEvent, XConnection, as_event


class XSelectionRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class XdndSource(XConnection):
    """A minimal XDND drag source: offers text/uri-list and performs enter,
    position, drop on a target window."""

    XDND_VERSION = 5

    def __init__(self, display_name: str):
        super().__init__(display_name)
        self.window = self.x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1, 0, 0, 0)

    def __exit__(self, *exc):
        self.x.XDestroyWindow(self.dpy, self.window)
        super().__exit__(*exc)

    def _xdnd_aware(self, window: int) -> bool:
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        self.x.XGetWindowProperty(self.dpy, window, self.atom("XdndAware"), 0, 1, 0, 0,
                                  ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count),
                                  ctypes.byref(after), ctypes.byref(data))
        if data:
            self.x.XFree(data)
        return count.value > 0

    def drop(self, target: int, uris: list[str], x: int, y: int, timeout: float) -> bool | None:
        if not self._xdnd_aware(target):
            return None
        payload = "".join(uri + "\r\n" for uri in uris).encode()
        uri_list, selection = self.atom("text/uri-list"), self.atom("XdndSelection")
        now = 0  # CurrentTime
        self.x.XSetSelectionOwner(self.dpy, selection, self.window, now)
        self.send_message(target, "XdndEnter", self.window, self.XDND_VERSION << 24, uri_list, 0, 0)
        self.send_message(target, "XdndPosition", self.window, 0, (x << 16) | y, now, self.atom("XdndActionCopy"))
        deadline = time.monotonic() + timeout
        accepted = dropped = False
        while time.monotonic() < deadline:
            ev = self.next_event(deadline)
            if ev is None:
                break
            if ev.type == ClientMessage:
                msg = as_event(ev, XClientMessageEvent)
                if msg.message_type == self.atom("XdndStatus") and not dropped:
                    accepted = bool(msg.data[1] & 1)
                    if not accepted:
                        self.send_message(target, "XdndLeave", self.window, 0, 0, 0, 0)
                        return False
                    self.send_message(target, "XdndDrop", self.window, 0, now, 0, 0)
                    dropped = True
                elif msg.message_type == self.atom("XdndFinished"):
                    return bool(msg.data[1] & 1)
            elif ev.type == SelectionRequest:
                req = as_event(ev, XSelectionRequestEvent)
                reply = XSelectionEvent(type=SelectionNotify, requestor=req.requestor,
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
            self.send_message(target, "XdndLeave", self.window, 0, 0, 0, 0)
        return dropped
