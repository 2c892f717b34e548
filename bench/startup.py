#!/usr/bin/env python3
"""Start-up figures: time from exec to a loaded, painted page (median of N
runs), the executable's size, and the memory (Pss) of the app's processes.

    python3 bench/startup.py [--runs 5] [--settle 3]

Prints figures; never fails on a number. Method in bench/README.md.
"""

import argparse
import os
import socket
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "e2e"))

import harness  # noqa: E402
from harness import App, Display, WebDriver, binary, free_port, wait_until  # noqa: E402

# The page's own clock: navigation and paint entries, as epoch milliseconds.
PAGE_TIMES = """
    const nav = performance.getEntriesByType("navigation")[0];
    const fcp = performance.getEntriesByName("first-contentful-paint")[0];
    const root = document.getElementById("root");
    if (!nav || nav.loadEventEnd === 0 || !root || root.childElementCount === 0) return null;
    const at = ms => performance.timeOrigin + ms;
    return {navigation: performance.timeOrigin, dcl: at(nav.domContentLoadedEventEnd),
            load: at(nav.loadEventEnd), fcp: fcp ? at(fcp.startTime) : null};
"""


def one_run(display: Display, exe: Path) -> dict:
    """Times one start: exec, window mapped, then the page's own marks."""
    inspector = f"127.0.0.1:{free_port()}"
    app = App(display, binary_path=exe, env={"WEBKIT_INSPECTOR_SERVER": inspector})
    driver = WebDriver(display)
    try:
        exec_at = time.time()
        app.start()
        window = wait_until(lambda: display.search("^Mirovane$", pid=app.pid), harness.START_TIMEOUT,
                            interval=0.01, what="the window")
        window_at = time.time()
        host, port = inspector.split(":")
        wait_until(lambda: _listening(host, int(port)), harness.START_TIMEOUT, what="the automation endpoint")
        driver.start(target=inspector)
        session = driver.new_session(exe)
        marks = wait_until(lambda: session.execute_sync(PAGE_TIMES), harness.START_TIMEOUT,
                           interval=0.05, what="the page's load")
        # The first paint may come after the load event; give it a moment.
        deadline = time.monotonic() + 2
        while marks.get("fcp") is None and time.monotonic() < deadline:
            time.sleep(0.05)
            marks = session.execute_sync(PAGE_TIMES)
        out = {"window": window_at - exec_at}
        for name in ("navigation", "dcl", "load", "fcp"):
            if marks.get(name) is not None:
                out[name] = marks[name] / 1000 - exec_at
        app.window = window[0]
        app.close()
        app.wait_exit(10)
        return out
    finally:
        driver.stop()
        app.stop()


def _listening(host, port):
    try:
        socket.create_connection((host, port), timeout=1).close()
        return True
    except OSError:
        return False


def pss_kib(pid: int) -> int | None:
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        return None
    return None


def process_name(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


def memory(display: Display, exe: Path, settle: float) -> list[tuple[int, str, int]]:
    """Pss of the app and every process under it, once it has settled."""
    app = App(display, binary_path=exe)
    try:
        app.start()
        app.wait_window()
        time.sleep(settle)
        rows = []
        for pid in app.pids():
            kib = pss_kib(pid)
            if kib is not None:
                rows.append((pid, process_name(pid), kib))
        return rows
    finally:
        app.stop()


def fmt_s(values):
    return (f"median {statistics.median(values) * 1000:7.0f} ms   "
            f"min {min(values) * 1000:5.0f}   max {max(values) * 1000:5.0f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the window shows before Pss is read")
    opts = parser.parse_args()

    e2e_exe = binary()
    release_exe = ROOT / "build" / "release" / "mirovane"
    if not e2e_exe.exists():
        sys.exit(f"no executable at {e2e_exe}: build the e2e preset first (or set MIROVANE_BIN)")

    print(f"cores: {len(os.sched_getaffinity(0))}")
    for exe in (release_exe, e2e_exe):
        if exe.exists():
            print(f"executable size: {exe.stat().st_size / 1024 / 1024:6.2f} MiB  {exe.relative_to(ROOT) if exe.is_relative_to(ROOT) else exe}")

    with Display() as display:
        one_run(display, e2e_exe)  # warm the page cache; not counted
        runs = [one_run(display, e2e_exe) for _ in range(opts.runs)]
        print(f"\nstart-up of {e2e_exe.name} (e2e build), {opts.runs} runs, from exec:")
        labels = {"window": "window mapped", "navigation": "navigation start", "dcl": "DOMContentLoaded",
                  "load": "load event end", "fcp": "first contentful paint"}
        for key, label in labels.items():
            values = [r[key] for r in runs if key in r]
            if len(values) == len(runs):
                print(f"  {label:<24} {fmt_s(values)}")
            else:
                print(f"  {label:<24} not reported by the engine")

        exe = release_exe if release_exe.exists() else e2e_exe
        rows = memory(display, exe, opts.settle)
        print(f"\nPss {opts.settle:.0f} s after the window showed ({exe.parent.name} build):")
        for pid, name, kib in rows:
            print(f"  {name:<20} {kib / 1024:8.1f} MiB")
        print(f"  {'total':<20} {sum(k for _, _, k in rows) / 1024:8.1f} MiB")


if __name__ == "__main__":
    try:
        main()
    finally:
        harness.stop_all()
