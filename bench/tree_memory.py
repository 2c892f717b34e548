#!/usr/bin/env python3
"""What is large in each process of a running app's tree: the memory of the
app and of every process under it, by mapping (a library, a font, the heap,
anonymous memory), as distinct physical pages, the figure that
onscreen/compare.sh reports for the tree as a whole.

    python3 bench/tree_memory.py PID [--top N]

Each process lists the mappings that brought pages no process before it in
the tree had (shared library code is counted where it is first met; the
dirty pages a library's relocation makes are each process's own), with the
process's own private dirty pages and resident size beside them. Then the
tree's total by mapping. Physical pages come from /proc/PID/pagemap, which
gives them only to root; without it the figures are resident sizes.
"""

import argparse
import collections
import os
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

from processes import descendants  # noqa: E402

PAGE = os.sysconf("SC_PAGE_SIZE")
MIB = 1024 * 1024


def mappings(pid: int):
    """(start, end, name, rss bytes, private dirty bytes) per mapping."""
    out, current = [], None
    for line in open(f"/proc/{pid}/smaps"):
        fields = line.split()
        if "-" in fields[0] and not fields[0].endswith(":"):
            start, end = (int(x, 16) for x in fields[0].split("-"))
            path = fields[5] if len(fields) > 5 else "[anonymous]"
            current = [start, end, os.path.basename(path) if path.startswith("/") else path, 0, 0]
            out.append(current)
        elif fields[0] == "Rss:":
            current[3] = int(fields[1]) * 1024
        elif fields[0] == "Private_Dirty:":
            current[4] = int(fields[1]) * 1024
    return out


def frames(pagemap, start: int, end: int):
    """The physical frame of each present page in [start, end)."""
    pagemap.seek(start // PAGE * 8)
    data = pagemap.read((end - start) // PAGE * 8)
    for (entry,) in struct.iter_unpack("<Q", data):
        if entry >> 63:
            frame = entry & ((1 << 55) - 1)
            if frame:
                yield frame


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pid", type=int, help="the app's process")
    parser.add_argument("--top", type=int, default=12, help="mappings listed per process")
    options = parser.parse_args()

    seen: dict[int, str] = {}
    physical = os.geteuid() == 0
    if not physical:
        print("not root: resident sizes, not distinct pages", file=sys.stderr)
    tree_rss = collections.Counter()
    for pid in [options.pid, *descendants(options.pid)]:
        try:
            name = open(f"/proc/{pid}/comm").read().strip()
            maps = mappings(pid)
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue  # ended meanwhile
        rss, dirty, new = collections.Counter(), collections.Counter(), collections.Counter()
        with pagemap:
            for start, end, key, r, d in maps:
                rss[key] += r
                dirty[key] += d
                tree_rss[key] += r
                if not r or not physical:
                    continue
                for frame in frames(pagemap, start, end):
                    if frame not in seen:
                        seen[frame] = key
                        new[key] += PAGE
        ranked = new if physical else rss
        print(f"{pid} {name}: resident {sum(rss.values()) / MIB:.1f} MiB, private dirty "
              f"{sum(dirty.values()) / MIB:.1f} MiB" +
              (f", new distinct {sum(new.values()) / MIB:.1f} MiB" if physical else ""))
        print(f"  {'new MiB':>8} {'dirty MiB':>9} {'rss MiB':>8}  mapping")
        for key, _ in ranked.most_common(options.top):
            print(f"  {new[key] / MIB:8.1f} {dirty[key] / MIB:9.1f} {rss[key] / MIB:8.1f}  {key}")
    if physical:
        total = collections.Counter(seen.values())
        print(f"tree: {len(seen) * PAGE / MIB:.1f} MiB of distinct physical pages")
        for key, pages in total.most_common(options.top * 2):
            print(f"  {pages * PAGE / MIB:8.1f}  {key}")
    else:
        print(f"tree: {sum(tree_rss.values()) / MIB:.1f} MiB resident, shared pages counted in each process")
    return 0


if __name__ == "__main__":
    sys.exit(main())
