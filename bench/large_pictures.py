#!/usr/bin/env python3
"""How long the largest pictures a page may hand the shell keep it busy:
a 4096 x 4096 PNG decoded from a file, a tray icon and a menu icon item
made from a 4096 x 4096 image, and that image's RGBA read back. For each,
the time the page waits for its answer, and the longest wait of cheap
calls sent one after another meanwhile (the event loop is free when that
stays near the bridge's round trip). Timed inside
the page, in the real app under Xvfb; tray icons need a status area, so a
system tray (trayer) is started when it is installed.

    python3 bench/large_pictures.py [--rounds N] [--binary PATH]

Prints median and range per step; fails only when the app cannot be driven.
"""

import argparse
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

from harness import AppSession, Display, Process, wait_until  # noqa: E402
from test_bridge import png_bytes  # noqa: E402

SIDE = 4096

STEP = """
  const [name, args] = arguments;
  const t0 = performance.now();
  let took = null;
  // What the step made is released again, so that rounds do not add up.
  const work = window.__shell__.invoke(name, args).then(async (made) => {
    took = performance.now() - t0;
    if (typeof made === 'number') await window.__shell__.invoke('resources.close', {id: made});
  }, (e) => { took = 'refused: ' + e; });
  // Cheap calls one after another until the answer is in, and one more:
  // the longest shows how long the event loop was held.
  const cheap = (async () => {
    let longest = 0;
    for (let last = false; !last; ) {
      last = took !== null;
      const t = performance.now();
      await window.__shell__.invoke('daemon_status');
      longest = Math.max(longest, performance.now() - t);
    }
    return longest;
  })();
  return Promise.all([work, cheap]).then(([, longest]) => [took, longest]);
"""

def write_png(path: Path, side: int) -> int:
    """A gradient picture: small as a file, every pixel still decoded."""
    row = bytes((x * 7 + (x >> 3)) & 255 for x in range(side * 4))
    data = png_bytes(side, side, row * side)
    path.write_bytes(data)
    return len(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--binary")
    options = parser.parse_args()

    with Display() as display:
        if shutil.which("trayer"):
            workdir = Path(tempfile.mkdtemp(prefix="trayer-", dir=display.tmp))
            Process(["trayer", "--edge", "top", "--height", "24"], env=display.env, workdir=workdir, name="trayer")
        both = AppSession(display, binary_path=options.binary).start()
        session = both.session
        wait_until(lambda: session.execute_sync("return document.readyState") == "complete", 10,
                   what="the page to load")
        png = Path(display.tmp) / "large.png"
        size = write_png(png, SIDE)
        call = lambda name, args: session.execute_sync(  # noqa: E731
            "return window.__shell__.invoke(arguments[0], arguments[1])", name, args)
        big = call("image.from_rgba", {"width": SIDE, "height": SIDE})
        steps = [("image.from_path", {"path": str(png)}, f"decode a {SIDE}² PNG ({size // 1024} KiB)")]
        tray_ok = True
        try:
            call("tray.create", {"id": "bench"})
        except Exception:  # noqa: BLE001 - no status area here
            tray_ok = False
        if tray_ok:
            tray = call("tray.get", {"id": "bench"})
            steps.append(("tray.set_image", {"tray": tray, "image": big}, f"tray picture from a {SIDE}² image"))
        steps.append(("menu.create_icon_item", {"text": "x", "icon": big}, f"menu icon from a {SIDE}² image"))
        steps.append(("image.rgba", {"image": big}, f"read back a {SIDE}² image's RGBA"))

        print(f"{'step':44} {'answer ms':>18} {'longest cheap ms':>18}")
        for name, args, what in steps:
            work, cheap = [], []
            for _ in range(options.rounds):
                answer = session.execute_sync(STEP, name, args)
                if isinstance(answer[0], str):
                    print(f"{what:44} {answer[0]}")
                    break
                work.append(answer[0])
                cheap.append(answer[1])
            else:
                def fmt(v):
                    return f"{statistics.median(v):6.0f} ({min(v):.0f}-{max(v):.0f})"
                print(f"{what:44} {fmt(work):>18} {fmt(cheap):>18}")
        both.stop()


if __name__ == "__main__":
    main()
