#!/usr/bin/env python3
"""How many objects of a build recompile when one public header of the shell
changes: one line per header, most first.

    scripts/header_rebuilds.py [BUILD_DIR]        (default build/e2e)
    scripts/header_rebuilds.py --touch [BUILD_DIR]

By default it reads the dependency files that the compiler wrote for the
build's last compile (the build must be complete), which is what make and
ninja consult. With --touch it asks the build tool itself: each header is
touched, the build's dry run is counted, and the header's time stamp is put
back, so the next real build compiles nothing for it (make builds only: a
ninja dry run stops at the check of CMake's globs). A make build merges
the compiler's dependency files into its own at the start of the next build,
so after a build that compiled anything, run it once more (it compiles
nothing) before --touch.
"""
import json
import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HEADERS = ROOT / "desktop/platform/shell/include/shell"


def depfile_objects(build):
    """Each object of the build with the files its compile read."""
    if (build / "build.ninja").exists():
        out = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], check=True,
                             capture_output=True, text=True).stdout
        deps, current = {}, None
        for line in out.splitlines():
            if line and not line[0].isspace():
                current = line.split(":", 1)[0]
                deps[current] = set()
            elif line.strip() and current:
                deps[current].add(os.path.realpath(build / line.strip()))
        return {o: d for o, d in deps.items() if o.endswith(".o")}
    # The build's own objects (a folder may hold stale ones), each compiled
    # in its directory, which the dependency file's paths are relative to.
    deps = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        out = entry.get("output") or re.search(r"\s-o\s+(\S+)", entry["command"]).group(1)
        if not out.endswith(".o"):  # a precompiled header
            continue
        obj = Path(entry["directory"]) / out
        depfile = Path(str(obj) + ".d")
        if not depfile.exists():
            continue
        text = depfile.read_text(errors="replace").replace("\\\n", " ")
        _, _, files = text.partition(": ")
        deps[str(obj)] = {os.path.realpath(Path(entry["directory"]) / f) for f in files.split()}
    return deps


def dry_run_objects(build):
    cmd = ["cmake", "--build", str(build), "--", "-n"]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    objects = set()
    for line in out.splitlines():
        # The progress line of each compile (link lines name objects too,
        # and are not counted).
        m = re.search(r"Building CXX object (\S+\.o)\b", line)
        if m:
            objects.add(m.group(1))
    return objects


def main():
    args = sys.argv[1:]
    touch = "--touch" in args
    args = [a for a in args if a != "--touch"]
    build = Path(args[0] if args else ROOT / "build/e2e").resolve()
    headers = sorted(HEADERS.glob("*.hpp"))
    rows = []
    if touch and (build / "build.ninja").exists():
        # Its dry run stops at the check of the configuration's globs,
        # which only a real run finds unchanged; its dependency log (the
        # default here) is what it would consult.
        sys.exit("--touch needs a make build; for ninja, leave it out")
    if touch:
        total = None
        # What is out of date already is not the header's doing.
        stale = dry_run_objects(build)
        if stale:
            print(f"({len(stale)} objects were out of date before touching and are not"
                  " counted: build first for the full figures)")
        for h in headers:
            st = h.stat()
            try:
                os.utime(h)
                rows.append((len(dry_run_objects(build) - stale), h.name))
            finally:
                os.utime(h, ns=(st.st_atime_ns, st.st_mtime_ns))
    else:
        deps = depfile_objects(build)
        total = len(deps)
        for h in headers:
            real = os.path.realpath(h)
            rows.append((sum(1 for files in deps.values() if real in files), h.name))
    rows.sort(key=lambda r: (-r[0], r[1]))
    if total is not None:
        print(f"{'objects':<18} {total:>4}")
    for count, name in rows:
        print(f"{name:<18} {count:>4}")


if __name__ == "__main__":
    main()
