#!/usr/bin/env bash
# compare.sh [APP [DIST]] - start-up and memory of the release executable
# against its peers on the same UI, on screen, interleaved in one run
# (round r starts every peer once, so drifts in machine load hit all of
# them alike):
#   app        APP (default build/release/mirovane)
#   floor      a minimal GTK 3 + WebKitGTK 4.1 window serving DIST (default
#              dist/) from memory through a custom scheme, WebKit's defaults
#              (enginefloor.cpp)
#   toolkit    a bare GTK 3 window painted one colour (toolkitfloor.c)
#   chromium   Chromium in app mode on DIST over loopback (when installed)
# Each run is timed on screen by paintwatch under Xvfb + openbox: from exec
# until the UI's colour covers part of the new window (paint), until the
# window is mapped (map), and how many screen polls before the paint saw a
# light (white or light grey) window; then the whole process tree's memory.
#
# Environment (defaults): ROUNDS=7 COLOR=020618 PRE=0f172a FRAC=0.3
#   SETTLE_MS=2000 OUT=build/bench-onscreen PORT=8777 BENCH_DISPLAY=:77
#   PEERS="app floor toolkit chromium"; CPUS (e.g. 0-3: every peer, the X
#   server and the window manager pinned to those cores with taskset);
#   BASE (another build of the app, e.g. of an earlier commit: peer `base`,
#   so that a change is measured before and after in one run)
# Needs: xvfb openbox x11-utils imagemagick libx11-dev libxcb1-dev
#   libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev (and chromium).
# Keeps the app's (and base's) standard error of each round in
#   RESULTS/stderr/PEER-roundN.txt.
# Prints a Markdown table and the ratios of the medians: app/floor,
# app/chromium (first paint, distinct pages) and app/toolkit (window mapped).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
APP="$(realpath "${1:-$ROOT/build/release/mirovane}")"
DIST="$(realpath "${2:-$ROOT/dist}")"
[[ -x "$APP" ]] || { echo "compare.sh: no executable at $APP (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }
[[ -f "$DIST/index.html" ]] || { echo "compare.sh: no built UI in $DIST (npm run build)" >&2; exit 2; }
if [[ -n "${CPUS:-}" ]]; then
    # Everything below inherits the affinity, the X server included.
    exec taskset -c "$CPUS" env -u CPUS PINNED="$CPUS" "$0" "$APP" "$DIST"
fi
ROUNDS="${ROUNDS:-7}"; COLOR="${COLOR:-020618}"; PRE="${PRE:-0f172a}"; FRAC="${FRAC:-0.3}"
SETTLE_MS="${SETTLE_MS:-2000}"; PORT="${PORT:-8777}"
export OUT="${OUT:-$ROOT/build/bench-onscreen}"
export STATE="$OUT/x"
PEERS="${PEERS:-app floor toolkit chromium}"
if [[ -n "${BASE:-}" ]]; then
    BASE="$(realpath "$BASE")"
    [[ " $PEERS " == *" base "* ]] || PEERS="app base ${PEERS#app }"
fi
RESULTS="$OUT/results-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$RESULTS/profiles"

make -s -C "$HERE" OUT="$OUT" DIST="$DIST" >/dev/null

cat >"$RESULTS/chromium-app.sh" <<SH
#!/bin/sh
d=\$(mktemp -d "$RESULTS/profiles/p.XXXXXX")
exec chromium --app=http://127.0.0.1:$PORT/ --user-data-dir="\$d" --no-first-run --disable-background-networking \\
  --disable-component-update --disable-sync --no-sandbox --disable-gpu --window-size=1100,720
SH
chmod +x "$RESULTS/chromium-app.sh"

# The app's standard error, kept per round (paintwatch drops its child's): a
# slow round then leaves what the app and its web process said.
mkdir -p "$RESULTS/stderr"
cat >"$RESULTS/keep-stderr.sh" <<SH
#!/bin/sh
out="$RESULTS/stderr/\$1-round\$2.txt"; shift 2
exec "\$@" 2>"\$out"
SH
chmod +x "$RESULTS/keep-stderr.sh"

peer_cmd() {
    case "$1" in
    app)      echo "$RESULTS/keep-stderr.sh app $2 $APP" ;;
    base)     [[ -n "${BASE:-}" ]] && echo "$RESULTS/keep-stderr.sh base $2 $BASE" || echo "" ;;
    floor)    echo "$OUT/enginefloor" ;;
    toolkit)  echo "$OUT/toolkitfloor $COLOR" ;;
    chromium) command -v chromium >/dev/null && echo "$RESULTS/chromium-app.sh" || echo "" ;;
    esac
}

"$HERE/bench.sh" xstart >/dev/null
"$HERE/bench.sh" serve "$DIST" "$PORT" >/dev/null
trap '"$HERE/bench.sh" unserve "$PORT" >/dev/null; "$HERE/bench.sh" xstop >/dev/null' EXIT

for ((r = 0; r <= ROUNDS; r++)); do      # round 0 warms the caches, unrecorded
    for p in $PEERS; do
        cmd="$(peer_cmd "$p" "$r")"; [[ -z "$cmd" ]] && continue
        tsv=(--tsv "$RESULTS/runs.tsv" --index-base "$r"); ((r == 0)) && tsv=()
        # shellcheck disable=SC2086
        "$HERE/bench.sh" run --color "$COLOR" --pre-color "$PRE" --frac "$FRAC" --settle-ms "$SETTLE_MS" \
            --runs 1 --warmup 0 --label "$p" "${tsv[@]}" -- $cmd >>"$RESULTS/paintwatch.out" 2>>"$RESULTS/paintwatch.err" || true
    done
    rm -rf "$RESULTS/profiles"/p.* 2>/dev/null || true
done

python3 "$HERE/summarize.py" "$RESULTS/runs.tsv" | tee "$RESULTS/table.md"
python3 - "$RESULTS/runs.tsv" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("\t")
    if len(f) >= 16:
        rows.setdefault(f[0], []).append(f)
def med(peer, col):
    values = [float(r[col]) for r in rows.get(peer, []) if r[col] not in ("nan", "")]
    return statistics.median(values) if values else None
MAP, PAINT, UNIQ, LIGHT = 2, 4, 13, 15
def ratio(peer, col, what):
    a, b = med("app", col), med(peer, col)
    if a is not None and b:
        print(f"app/{peer}: {what} {a / b:.2f}  ({a:.0f} / {b:.0f})")
if "app" in rows:
    for peer in ("floor", "chromium"):
        ratio(peer, PAINT, "first paint")
        ratio(peer, UNIQ, "distinct pages")
    ratio("toolkit", MAP, "window mapped")
    if "base" in rows:
        ratio("base", PAINT, "first paint")
        ratio("base", MAP, "window mapped")
        ratio("base", UNIQ, "distinct pages")
    light = [int(float(r[LIGHT])) for r in rows["app"] if r[LIGHT] not in ("nan", "")]
    print(f"app light polls: {sum(light)} in {len(light)} runs (most in one run: {max(light, default=0)})")
PY
[[ -n "${PINNED:-}" ]] && echo "pinned to cores $PINNED"
echo "results in $RESULTS"
