#!/usr/bin/env python3
"""Round trip of a page command through the bridge: `daemon_status`, called
10,000 times one after another from the packaged page in the real app under
Xvfb, timed inside the page with performance.now(). WebKit coarsens that
timer (to 1 ms here), finer than one call, so the median is taken over
blocks of calls: each block's time divided by its calls.

    python3 bench/bridge_roundtrip.py [--calls N] [--block N] [--binary PATH]

Prints the median and the spread; fails only when the app cannot be driven.
"""

import argparse
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

from harness import AppSession, Display, wait_until  # noqa: E402

MEASURE = """
  const calls = arguments[0], block = arguments[1];
  const single = new Float64Array(calls);
  const blocks = [];
  // A few calls first, so that the first timed one finds everything warm.
  for (let i = 0; i < 200; i++) await window.__shell__.invoke('daemon_status');
  const start = performance.now();
  let blockStart = start;
  for (let i = 0; i < calls; i++) {
    const t = performance.now();
    const answer = await window.__shell__.invoke('daemon_status');
    const now = performance.now();
    single[i] = now - t;
    if (answer !== 'http://127.0.0.1:4877/health') throw new Error('wrong answer: ' + answer);
    if ((i + 1) % block === 0) {
      blocks.push((now - blockStart) / block);
      blockStart = now;
    }
  }
  const total = performance.now() - start;
  const quantile = (values, q) => {
    const sorted = Array.from(values).sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  };
  // The timer's step as this page sees it: WebKit coarsens performance.now().
  const sorted = Array.from(single).sort((a, b) => a - b);
  let step = Infinity;
  for (let i = 1; i < sorted.length; i++) {
    const d = sorted[i] - sorted[i - 1];
    if (d > 1e-6 && d < step) step = d;
  }
  return {calls, block, total, step,
          single: {median: quantile(single, 0.5), p90: quantile(single, 0.9), p99: quantile(single, 0.99),
                   max: sorted[sorted.length - 1]},
          blocks: {median: quantile(blocks, 0.5), p10: quantile(blocks, 0.1), p90: quantile(blocks, 0.9),
                   min: quantile(blocks, 0), max: quantile(blocks, 1)}};
"""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=10_000)
    parser.add_argument("--block", type=int, default=100, help="calls per timed block")
    parser.add_argument("--binary", help="the executable (default: MIROVANE_BIN or build/e2e/mirovane)")
    options = parser.parse_args()
    if options.binary:
        os.environ["MIROVANE_BIN"] = options.binary

    with Display() as display:
        both = AppSession(display).start()
        try:
            session = both.session
            wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                       what="the page to load")
            r = session.execute_sync(MEASURE, options.calls, options.block, timeout=600)
        finally:
            both.stop()

    us = lambda ms: f"{ms * 1000:8.1f} us"  # noqa: E731
    b, one = r["blocks"], r["single"]
    print(f"bridge round trip of daemon_status: {r['calls']} sequential calls, timed in the page")
    print(f"  page timer step: {r['step'] * 1000:.1f} us")
    print(f"  median round trip {us(b['median'])}   (median over {r['calls'] // r['block']} blocks of "
          f"{r['block']} calls, each block's time / {r['block']})")
    print(f"  blocks: p10 {us(b['p10'])}  p90 {us(b['p90'])}  min {us(b['min'])}  max {us(b['max'])}")
    print(f"  mean    {us(r['total'] / r['calls'])}   ({r['total']:.0f} ms in all)")
    print(f"  single calls, as the coarse timer sees them: median {us(one['median'])}  p90 {us(one['p90'])}  "
          f"p99 {us(one['p99'])}  max {us(one['max'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
