#!/usr/bin/env python3
"""Long use in one session: Alt+Space toggles (real key presses, each one
waited for on screen) and mixed bridge calls from the packaged page, in ten
equal steps. After each step it prints the memory of the app's process tree,
so that growth over the session shows; at the end it checks that the page
is the same document with its state intact.

    python3 bench/soak.py [--toggles 1000] [--calls 100000] [--binary PATH]

Prints the series; fails only when the app cannot be driven or the page
lost its state.
"""

import argparse
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

from harness import AppSession, Display, descendants, wait_until  # noqa: E402
from startup import process_name, pss_kib  # noqa: E402

STEPS = 10
WAIT = 10

# The page's state the soak must not disturb: a value in the page's own
# heap, one in localStorage, a listener and text typed into the input.
MARK = """
  window.__soakMark = 'soak-' + Math.random();
  localStorage.setItem('soak', window.__soakMark);
  window.__soakEvents = 0;
  window.addEventListener('shell-event', () => window.__soakEvents++);
  return window.__soakMark;
"""

STATE = """
  const input = document.querySelector('input, textarea');
  return {mark: window.__soakMark || null, stored: localStorage.getItem('soak'),
          input: input ? input.value : null, href: location.href, title: document.title,
          rootChildren: document.getElementById('root').childElementCount};
"""

# One step of calls: a mix of what a page asks for, with the resources it
# makes released again, and one refused call in each round.
CALLS = """
  const calls = arguments[0], done = arguments[arguments.length - 1];
  const invoke = window.__shell__.invoke;
  const rgba = Array.from({length: 16 * 16 * 4}, (_, i) => i % 256);
  const kinds = [
    () => invoke('daemon_status'),
    () => invoke('app.name'),
    () => invoke('window.is_visible'),
    () => invoke('window.inner_size'),
    () => invoke('path.join', {paths: ['a', 'b', 'c.txt']}),
    async () => invoke('event.unlisten', {event: 'soak', id: await invoke('event.listen', {event: 'soak'})}),
    () => invoke('event.emit', {event: 'soak', payload: {n: 1}}),
    async () => invoke('resources.close', {id: await invoke('menu.create_item', {text: 'Soak item'})}),
    async () => invoke('resources.close', {id: await invoke('image.from_rgba', {rgba, width: 16, height: 16})}),
    () => invoke('no.such.command').then(() => { throw new Error('a missing command answered'); }, () => null),
  ];
  const errors = [];
  let made = 0, failed = 0;
  (async () => {
    // Eight at a time, as a busy page would have several calls in flight.
    const lane = async () => {
      while (made < calls) {
        const kind = kinds[made % kinds.length];
        made += 1;
        try { await kind(); } catch (e) { failed += 1; if (errors.length < 5) errors.push(String(e)); }
      }
    };
    await Promise.all(Array.from({length: 8}, lane));
    done({errors, made, failed});
  })();
"""


def memory(app) -> tuple[int, int, int]:
    """Pss of the whole tree, of the app's own process and of its web
    content processes, in KiB."""
    pids = [app.pid, *descendants(app.pid)]
    kib = lambda pid: pss_kib(pid) or 0  # noqa: E731  (0 for a process that ended meanwhile)
    web = sum(kib(p) for p in pids if process_name(p).startswith("WebKitWebProces"))
    return sum(kib(p) for p in pids), kib(app.pid), web


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--toggles", type=int, default=1000, help="Alt+Space presses in all")
    parser.add_argument("--calls", type=int, default=100_000, help="bridge calls in all")
    parser.add_argument("--binary", help="the executable (default: MIROVANE_BIN or build/e2e/mirovane)")
    options = parser.parse_args()
    if options.binary:
        os.environ["MIROVANE_BIN"] = options.binary

    with Display() as display:
        both = AppSession(display).start()
        try:
            app, session = both.app, both.session
            wait_until(lambda: session.execute_sync("return document.readyState") == "complete", WAIT,
                       what="the page to load")
            wait_until(app.is_active, WAIT, what="the main window to take focus")
            session.execute_sync(MARK)
            field = session.find("input, textarea")
            field.send_keys("soak text 한글")
            before = session.execute_sync(STATE)
            session.set_timeouts(script=600_000)
            # Settle first, so the first figure is not start-up still going on.
            time.sleep(3)

            total, own, web = memory(app)
            print(f"soak: {options.toggles} Alt+Space toggles and {options.calls} bridge calls in {STEPS} steps")
            print(f"{'done':>5} {'toggles':>8} {'calls':>7} {'tree Pss':>10} {'app Pss':>9} {'web Pss':>9}"
                  f" {'step s':>7}")
            row = lambda pct, t, c, m, s: print(  # noqa: E731
                f"{pct:>4}% {t:>8} {c:>7} {m[0] / 1024:>7.1f} MiB {m[1] / 1024:>5.1f} MiB"
                f" {m[2] / 1024:>5.1f} MiB {s:>7.1f}", flush=True)
            row(0, 0, 0, (total, own, web), 0.0)
            toggles = calls = 0
            failures, failed = [], 0
            series = [total]
            for step in range(1, STEPS + 1):
                started = time.monotonic()
                for _ in range(options.toggles * step // STEPS - toggles):
                    shown = app.is_viewable()
                    display.key("alt+space")
                    if shown:
                        wait_until(lambda: app.map_state() == "IsUnMapped", WAIT, interval=0.01,
                                   what="the window to hide")
                    else:
                        wait_until(app.is_viewable, WAIT, interval=0.01, what="the window to show")
                    toggles += 1
                # End each step on screen, as the user left it.
                if not app.is_viewable():
                    display.key("alt+space")
                    wait_until(app.is_viewable, WAIT, interval=0.01, what="the window to show")
                want = options.calls * step // STEPS - calls
                result = session.execute_async(CALLS, want, timeout=600)
                calls += result["made"]
                failures += result["errors"]
                failed += result["failed"]
                m = memory(app)
                series.append(m[0])
                row(step * 100 // STEPS, toggles, calls, m, time.monotonic() - started)

            after = session.execute_sync(STATE)
            half = series[len(series) // 2]
            print(f"tree Pss: start {series[0] / 1024:.1f} MiB, half-way {half / 1024:.1f} MiB, "
                  f"end {series[-1] / 1024:.1f} MiB; second half {(series[-1] - half) / 1024:+.1f} MiB")
            print(f"calls that failed: {failed}" + (f", first ones: {failures[:5]}" if failed else ""))
            intact = after == before and app.alive()
            print(f"page state intact: {intact}" + ("" if intact else f"  before {before}  after {after}"))
            return 0 if intact and not failed else 1
        finally:
            both.stop()


if __name__ == "__main__":
    sys.exit(main())
