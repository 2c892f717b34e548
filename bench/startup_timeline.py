#!/usr/bin/env python3
"""A timeline of each launch, on screen: when every process of the app's
tree was started and ended, beside when the window mapped and the page
painted (paintwatch), round after round, with each round's standard error
kept. For finding what a slow round waited for.

    sudo python3 bench/startup_timeline.py [--rounds 30] [--binary PATH] [--out DIR]
                                           [--strace] [--base PATH]

Needs root (the kernel's process events) and what bench/onscreen/compare.sh
needs. Prints figures; never fails on a number.
"""

import argparse
import os
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ONSCREEN = ROOT / "bench" / "onscreen"

# The kernel's process events connector (linux/cn_proc.h).
NETLINK_CONNECTOR = 11
CN_IDX_PROC = 1
PROC_EVENT_FORK, PROC_EVENT_EXEC, PROC_EVENT_EXIT = 0x1, 0x2, 0x80000000


class ProcessEvents:
    """Every fork, exec and exit on the machine, stamped by the kernel on
    the monotonic clock, kept for the processes below one ancestor."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_CONNECTOR)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        self.sock.bind((os.getpid(), CN_IDX_PROC))
        cn = struct.pack("=IIIIHH", CN_IDX_PROC, 1, 0, 0, 4, 0) + struct.pack("=I", 1)  # listen
        self.sock.send(struct.pack("=IHHII", 16 + len(cn), 3, 0, 0, os.getpid()) + cn)
        self.lock = threading.Lock()
        self.parent = {}   # tgid -> parent tgid
        self.events = []   # (ns, kind, tgid, name)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = self.sock.recv(65536)
            off = 0
            while off + 16 <= len(data):
                length = struct.unpack_from("=I", data, off)[0]
                self._one(data[off + 16 + 20:off + length])
                off += (length + 3) & ~3

    def _one(self, ev):
        if len(ev) < 16:
            return
        what, _cpu, ns = struct.unpack_from("=IIQ", ev, 0)
        body = ev[16:]
        if what == PROC_EVENT_FORK:
            ppid, ptgid, pid, tgid = struct.unpack_from("=iiii", body)
            if pid == tgid:
                with self.lock:
                    self.parent[tgid] = ptgid
                    self.events.append((ns, "fork", tgid, ""))
        elif what == PROC_EVENT_EXEC:
            pid, tgid = struct.unpack_from("=ii", body)
            try:
                argv = Path(f"/proc/{tgid}/cmdline").read_bytes().split(b"\0")
                name = " ".join(a.decode(errors="replace") for a in argv[:3] if a)
            except OSError:
                name = "?"
            with self.lock:
                self.events.append((ns, "exec", tgid, name))
        elif what == PROC_EVENT_EXIT:
            pid, tgid, code, _sig = struct.unpack_from("=iiII", body)
            if pid == tgid:
                with self.lock:
                    self.events.append((ns, "exit", tgid, str(code)))

    def below(self, ancestor, since_ns):
        """The events of `ancestor`'s descendants since `since_ns`."""
        with self.lock:
            parent = dict(self.parent)
            events = [e for e in self.events if e[0] >= since_ns]

        def descends(tgid):
            seen = 0
            while tgid in parent and seen < 64:
                tgid = parent[tgid]
                if tgid == ancestor:
                    return True
                seen += 1
            return False

        return [e for e in events if descends(e[2])]


def short(name):
    first = name.split(" ")[0]
    base = first.rsplit("/", 1)[-1]
    if base == "bwrap":
        return "bwrap"
    if "xdg-dbus-proxy" in name:
        return "xdg-dbus-proxy"
    for known in ("WebKitWebProcess", "WebKitNetworkProcess", "dbus-daemon", "at-spi-bus-launcher"):
        if known in name:
            return known
    return base


def timeline(events, t0_ns):
    """Rows (ms from t0, what, pid, process)."""
    names = {}
    rows = []
    for ns, kind, pid, extra in events:
        if kind == "exec":
            names[pid] = short(extra)
            rows.append(((ns - t0_ns) / 1e6, "exec", pid, names[pid]))
        elif kind == "exit" and pid in names:
            status = int(extra)
            what = f"exit {status >> 8}" if status & 0x7F == 0 else f"killed by {status & 0x7F}"
            rows.append(((ns - t0_ns) / 1e6, what, pid, names[pid]))
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=30)
    ap.add_argument("--binary", default=str(ROOT / "build/release/mirovane"))
    ap.add_argument("--base", help="another build, started in every round after --binary")
    ap.add_argument("--peers", default="app",
                    help="comma-separated, in each round's order: app, base, floor (the engine floor), chromium")
    ap.add_argument("--dist", default=str(ROOT / "dist"))
    ap.add_argument("--out", default=str(ROOT / "build/bench-timeline"))
    ap.add_argument("--display", default=os.environ.get("BENCH_DISPLAY", ":78"))
    ap.add_argument("--settle-ms", type=int, default=1500)
    ap.add_argument("--strace", action="store_true",
                    help="run the app under strace -f -tt (slower: for reading a round, not timing it)")
    ap.add_argument("--quiet", action="store_true", help="the table only, not every round's timeline")
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("startup_timeline.py: needs root for the kernel's process events", file=sys.stderr)
        return 2

    out = Path(args.out) / time.strftime("%Y%m%d-%H%M%S")
    out.mkdir(parents=True)
    build = Path(args.out) / "tools"
    env = dict(os.environ, OUT=str(build), STATE=str(build / f"x-{args.display.lstrip(':')}"),
               BENCH_DISPLAY=args.display)
    subprocess.run(["make", "-s", "-C", str(ONSCREEN), f"OUT={build}", f"DIST={args.dist}",
                    str(build / "paintwatch")], check=True, env=env, stdout=subprocess.DEVNULL)
    bench = str(ONSCREEN / "bench.sh")
    subprocess.run([bench, "xstart"], check=True, env=env, stdout=subprocess.DEVNULL)
    events = ProcessEvents()
    port = 8700 + int(args.display.lstrip(":")) % 100
    chromium = out / "chromium-app.sh"
    chromium.write_text(f"""#!/bin/sh
d=$(mktemp -d "{out}/profile.XXXXXX")
exec chromium --app=http://127.0.0.1:{port}/ --user-data-dir="$d" --no-first-run --disable-background-networking \\
  --disable-component-update --disable-sync --no-sandbox --disable-gpu --window-size=1100,720
""")
    chromium.chmod(0o755)
    commands = {"app": os.path.realpath(args.binary), "base": args.base and os.path.realpath(args.base),
                "floor": str(build / "enginefloor"), "chromium": str(chromium)}
    peers = [(p, commands[p]) for p in args.peers.split(",") if commands.get(p)]
    if args.base and "base" not in args.peers:
        peers.append(("base", commands["base"]))
    if any(p == "floor" for p, _ in peers):
        subprocess.run(["make", "-s", "-C", str(ONSCREEN), f"OUT={build}", f"DIST={args.dist}",
                        str(build / "enginefloor")], check=True, env=env, stdout=subprocess.DEVNULL)
    if any(p == "chromium" for p, _ in peers):
        subprocess.run([bench, "serve", args.dist, str(port)], check=True, env=env, stdout=subprocess.DEVNULL)
    figures = {label: [] for label, _ in peers}
    try:
        for r in range(args.rounds + 1):  # round 0 warms the caches, unrecorded
            for label, exe in peers:
                cmd = [exe]
                if args.strace:
                    cmd = ["strace", "-f", "-tt", "-o", str(out / f"{label}-{r:02d}.strace"), exe]
                tsv = out / f"{label}.tsv"
                before = len(tsv.read_text().splitlines()) if tsv.exists() else 0
                start_ns = time.monotonic_ns()
                proc = subprocess.run(
                    [bench, "run", "--color", "020618", "--pre-color", "0f172a", "--frac", "0.3",
                     "--settle-ms", str(args.settle_ms), "--runs", "1", "--warmup", "0",
                     "--label", label, "--index-base", str(r), "--tsv", str(tsv),
                     "--log", str(out / f"{label}-{r:02d}.stderr"), "--"] + cmd,
                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                time.sleep(0.1)  # the last exits' events
                lines = tsv.read_text().splitlines() if tsv.exists() else []
                if len(lines) <= before:
                    print(f"round {r} {label}: no result ({proc.stderr.strip()[-200:]})")
                    continue
                f = lines[-1].split("\t")
                map_ms, paint_ms = float(f[2]), float(f[4])
                # paintwatch's pid is the runner's (bench.sh execs it); the
                # command is its child, forked just after paintwatch's t0.
                mine = events.below(os.getpid(), start_ns)
                watch = next((p for _, k, p, n in mine if k == "exec" and n.split(" ")[0].endswith("paintwatch")), None)
                # bench.sh's own exec comes first, under the same pid.
                since = max((ns for ns, k, p, _ in mine if k == "exec" and p == watch), default=start_ns)
                watched = events.below(watch, since) if watch else []
                first = next((p for _, k, p, _ in watched if k == "exec" and events.parent.get(p) == watch), None)
                t0 = next((ns for ns, k, p, _ in watched if k == "fork" and p == first), start_ns)
                rows = timeline([e for e in watched if e[0] >= t0], t0)
                err_lines = (out / f"{label}-{r:02d}.stderr").read_text(errors="replace").splitlines()
                # A build with MIROVANE_STARTUP_TRACE marks its own steps.
                for line in err_lines:
                    mark = line.split(" ", 2)
                    if len(mark) == 3 and mark[0] == "@mark" and mark[1].isdigit():
                        rows.append(((int(mark[1]) - t0) / 1e6, "mark", 0, mark[2]))
                rows.sort(key=lambda row: row[0])
                rows.insert(0, (map_ms, "mapped", 0, "(on screen)"))
                rows.insert(0, (paint_ms, "painted", 0, "(on screen)"))
                rows.sort(key=lambda row: row[0])
                err = "\n".join(l for l in err_lines if not l.startswith(("@mark", "==== paintwatch"))).strip()
                web = next((t for t, k, _, n in rows if k == "exec" and n == "WebKitWebProcess"), None)
                net = next((t for t, k, _, n in rows if k == "exec" and n == "WebKitNetworkProcess"), None)
                if r > 0:  # the warm-up round's timeline is kept, not counted
                    figures[label].append((map_ms, paint_ms, web, net, r))
                with open(out / f"{label}-{r:02d}.timeline", "w") as tl:
                    for t, k, p, n in rows:
                        tl.write(f"{t:9.1f}  {k:12s} {p or '':>7}  {n}\n")
                    if err:
                        tl.write("standard error:\n" + err + "\n")
                if not args.quiet:
                    print(f"round {r} {label}: map {map_ms:.0f} ms, paint {paint_ms:.0f} ms"
                          + (f", stderr: {err[:300]}" if err else ""))
                    for t, k, p, n in rows:
                        print(f"  {t:8.1f}  {k:12s} {n}")
                    sys.stdout.flush()
            for profile in out.glob("profile.*"):
                subprocess.run(["rm", "-rf", str(profile)])
    finally:
        subprocess.run([bench, "unserve", str(port)], env=env, stdout=subprocess.DEVNULL)
        subprocess.run([bench, "xstop"], env=env, stdout=subprocess.DEVNULL)

    def spread(values):
        values = [v for v in values if v is not None]
        if not values:
            return "-"
        return f"{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})"

    print(f"\n| peer | runs | map ms | web process exec ms | network process exec ms | paint ms | slowest rounds |")
    print("|---|---|---|---|---|---|---|")
    for label, rows in figures.items():
        slow = sorted(rows, key=lambda x: -x[1])[:3]
        print(f"| {label} | {len(rows)} | {spread([x[0] for x in rows])} | {spread([x[2] for x in rows])} "
              f"| {spread([x[3] for x in rows])} | {spread([x[1] for x in rows])} | "
              + ", ".join(f"r{x[4]} {x[1]:.0f}" for x in slow) + " |")
    print(f"timelines and standard error in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
