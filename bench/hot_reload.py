#!/usr/bin/env python3
"""Edit to screen in development mode: the dev build (build/dev/mirovane)
shows a copy of the UI from a real Vite development server under Xvfb; a
component's text is changed on disk N times, and each time the page notes
when the new text is in the document and when the frame after it has been
painted (two animation frames later). Both clocks are the system clock.

    python3 bench/hot_reload.py [--runs 10]

Prints the median, minimum and maximum; fails only when the app cannot be
driven. Holds the same port lock as the end-to-end tests of dev mode.
"""

import argparse
import shutil
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

from harness import AppSession, Display, wait_until  # noqa: E402
from test_devmode import DEV_BIN, DevServer, PortLock, ui_copy  # noqa: E402

WATCH = """
  const want = arguments[0];
  window.__shown = null;
  const h2 = document.querySelector('aside h2');
  const seen = () => {
    if (document.querySelector('aside h2').textContent !== want) return false;
    const inDocument = Date.now();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      window.__shown = {inDocument, painted: Date.now()};
    }));
    return true;
  };
  const observer = new MutationObserver(() => { if (seen()) observer.disconnect(); });
  observer.observe(document.querySelector('aside'), {subtree: true, childList: true, characterData: true});
"""


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()

    lock = PortLock()
    lock.acquire()
    ui = ui_copy()
    view = ui / "src" / "StandaloneAgentView.tsx"
    original = view.read_text()
    display = Display().start()
    server = both = None
    in_document, painted = [], []
    try:
        server = DevServer(ui).start()
        both = AppSession(display, binary_path=DEV_BIN).start()
        session = both.session
        wait_until(lambda: session.execute_sync("return !!document.querySelector('aside h2')"), 20,
                   what="the UI")
        for run in range(args.runs + 1):
            text = f"도구와 MCP {run}"
            session.execute_sync(WATCH, text)
            started = time.time() * 1000
            view.write_text(original.replace("도구와 MCP", text))
            shown = wait_until(lambda: session.execute_sync("return window.__shown"), 20, interval=0.02,
                               what="the edited text on screen")
            if run == 0:
                continue  # the first update also warms the server's transform cache
            in_document.append(shown["inDocument"] - started)
            painted.append(shown["painted"] - started)
    finally:
        if both:
            both.stop()
        if server:
            server.stop()
        display.stop()
        shutil.rmtree(ui, ignore_errors=True)
        lock.release()

    for name, values in [("edit to new text in the document", in_document),
                         ("edit to the frame painted after it", painted)]:
        print(f"{name}: median {statistics.median(values):.0f} ms, "
              f"min {min(values):.0f} ms, max {max(values):.0f} ms ({len(values)} edits)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
