#!/usr/bin/env python3
"""Where the web process's start goes: each launch is sampled with perf
(every process of the tree, 4 kHz), and the web process's samples are put
into what its code was doing, by library: the dynamic loader, the GL
driver, font matching, the script engine, the rest of the engine, the
kernel. Prints, per round and as medians, the milliseconds on a processor
for each, and when each was first and last seen after the web process's
exec; with --fontconfig, how many font lookups it made (FcFontMatch) and
how many faces it prepared (FcFontRenderPrepare) to make them.

    sudo python3 bench/web_process_phases.py [--rounds 5] [--binary PATH]
                                             [--fontconfig] [--buckets]

Needs root, perf, and what bench/onscreen/bench.sh needs for its X server.
The font counters are uprobes on the system's fontconfig library, which
every process on the machine calls through while they are set: they are
set only for the run and removed after it. Prints figures; never fails on
a number.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ONSCREEN = ROOT / "bench" / "onscreen"
FONTCONFIG = "/lib/x86_64-linux-gnu/libfontconfig.so.1"
FC_FUNCTIONS = ("FcFontMatch", "FcFontRenderPrepare")
PERIOD_NS = 250_000  # one sample per 0.25 ms on a processor

# (phase, patterns of the library a sample's code is in), first match wins.
PHASES = (
    ("loader", ("ld-linux",)),
    ("GL driver", ("swrast_dri", "libLLVM", "libEGL", "libGLX", "libGL.", "libglapi", "libgallium",
                   "libdrm", "libgbm")),
    ("fonts", ("libfontconfig", "libfreetype", "libharfbuzz", "libexpat")),
    ("script", ("libjavascriptcore", "[JIT]")),
    ("engine", ("libwebkit2gtk",)),
    ("kernel", ("[kernel",)),
)
ORDER = [p for p, _ in PHASES] + ["other"]
SAMPLE = re.compile(r"\s*(.+?)\s+(\d+)/(\d+)\s+([\d.]+):\s+(\S+):\s+(\S+)\s.*\((.*)\)\s*$")


def phase_of(dso):
    for phase, patterns in PHASES:
        if any(p in dso for p in patterns):
            return phase
    return "other"


def record(binary, data, env, fontconfig, seconds):
    events = ["-e", "cpu-clock", "-c", str(PERIOD_NS)]
    if fontconfig:
        events += ["-e", "probe_libfontconfig:*"]
    cmd = ["timeout", str(seconds), "perf", "record", "-q"] + events + ["-o", data, "--", binary]
    subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def samples(data):
    """(seconds, comm, pid, event, dso) of every sample."""
    out = subprocess.run(["perf", "script", "-i", data, "-F", "comm,pid,tid,time,event,ip,sym,dso"],
                         capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        m = SAMPLE.match(line)
        if m:
            comm, pid, _tid, t, event, _ip, dso = m.groups()
            rows.append((float(t), comm.strip(), int(pid), event, dso.rsplit("/", 1)[-1]))
    return rows


def web_process(rows):
    """The web process's pid and its samples, or None."""
    pids = [pid for _, comm, pid, _, _ in rows if comm.startswith("WebKitWebProc")]
    if not pids:
        return None, []
    pid = Counter(pids).most_common(1)[0][0]
    return pid, [r for r in rows if r[2] == pid]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--binary", default=str(ROOT / "build/release/mirovane"))
    ap.add_argument("--display", default=os.environ.get("BENCH_DISPLAY", ":79"))
    ap.add_argument("--seconds", type=float, default=4, help="how long each launch runs")
    ap.add_argument("--fontconfig", action="store_true", help="count the web process's font lookups")
    ap.add_argument("--buckets", action="store_true", help="print each round's 10 ms buckets by phase")
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("web_process_phases.py: needs root (perf of a sandboxed process tree)", file=sys.stderr)
        return 2

    work = Path(tempfile.mkdtemp(prefix="web-process-phases-"))
    env = dict(os.environ, OUT=str(work), STATE=str(work / "x"), BENCH_DISPLAY=args.display,
               DISPLAY=args.display)
    bench = str(ONSCREEN / "bench.sh")
    subprocess.run([bench, "xstart"], check=True, env=env, stdout=subprocess.DEVNULL)
    if args.fontconfig:
        probes = [a for f in FC_FUNCTIONS for a in ("-a", f)]
        subprocess.run(["perf", "probe", "-q", "-x", FONTCONFIG] + probes, check=True)
    per_round = []
    try:
        for r in range(args.rounds + 1):  # round 0 warms the caches, unrecorded
            data = str(work / f"round-{r}.data")
            record(os.path.realpath(args.binary), data, env, args.fontconfig, args.seconds)
            pid, mine = web_process(samples(data))
            if r == 0:
                continue
            if pid is None:
                print(f"round {r}: no web process sampled")
                continue
            t0 = min(t for t, *_ in mine)
            on_cpu = Counter()
            first, last = {}, {}
            calls = Counter()
            buckets = defaultdict(Counter)
            for t, _, _, event, dso in mine:
                ms = (t - t0) * 1000
                if event.startswith("probe_libfontconfig:"):
                    calls[event.split(":", 1)[1]] += 1
                    continue
                phase = phase_of(dso)
                on_cpu[phase] += PERIOD_NS / 1e6
                first.setdefault(phase, ms)
                last[phase] = ms
                buckets[int(ms // 10)][phase] += 1
            per_round.append((on_cpu, calls))
            line = ", ".join(f"{p} {on_cpu[p]:.0f}" for p in ORDER if on_cpu[p])
            print(f"round {r}: web process on a processor {sum(on_cpu.values()):.0f} ms: {line}")
            spans = ", ".join(f"{p} {first[p]:.0f}-{last[p]:.0f}" for p in ORDER if p in first)
            print(f"  seen (ms after its first sample): {spans}")
            if args.fontconfig:
                print("  " + ", ".join(f"{f} {calls[f]}" for f in FC_FUNCTIONS))
            if args.buckets:
                for b in sorted(buckets):
                    top = ", ".join(f"{p} {n}" for p, n in buckets[b].most_common(3))
                    print(f"    {b * 10:5d} ms {sum(buckets[b].values()):3d} samples: {top}")
            Path(data).unlink(missing_ok=True)
    finally:
        if args.fontconfig:
            subprocess.run(["perf", "probe", "-q", "-d", "probe_libfontconfig:*"])
        subprocess.run([bench, "xstop"], env=env, stdout=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", str(work)])

    if per_round:
        print("\nmedian over", len(per_round), "rounds (ms on a processor):")
        for p in ORDER:
            print(f"  {p:10s} {statistics.median(c[p] for c, _ in per_round):6.0f}")
        print(f"  {'total':10s} {statistics.median(sum(c.values()) for c, _ in per_round):6.0f}")
        if args.fontconfig:
            for f in FC_FUNCTIONS:
                print(f"  {f} {statistics.median(k[f] for _, k in per_round):.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
