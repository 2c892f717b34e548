#!/usr/bin/env bash
# bench.sh - driver for paintwatch (see README.md).
#
#   bench.sh build                 build paintwatch + our peers into $OUT
#   bench.sh xstart                start Xvfb $BENCH_DISPLAY 1280x800x24 + openbox (openbox-rc.xml:
#                                  the stock configuration without its own Alt+Space binding)
#   bench.sh xstop                 stop the Xvfb/openbox that xstart started (by PID)
#   bench.sh xstatus
#   bench.sh shot FILE.png         screenshot of the display (ImageMagick import)
#   bench.sh pixel X Y             RGB of one screen pixel
#   bench.sh run [paintwatch options] -- CMD [ARGS...]
#                                  run paintwatch on the display (starts X if needed)
#   bench.sh dbus-start|dbus-stop  private session bus; 'run' exports it while it runs
#                                  (default: no session bus at all)
#   bench.sh serve DIR PORT        python3 http.server on 127.0.0.1:PORT (PID file in $STATE)
#   bench.sh unserve PORT          stop that server (by PID)
#
# Environment: BENCH_DISPLAY (default :77), OUT (default build/bench-onscreen),
# STATE (default $OUT/x-$display), DIST (for build).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BENCH_DISPLAY="${BENCH_DISPLAY:-:77}"
OUT="${OUT:-$HERE/../../build/bench-onscreen}"
STATE="${STATE:-$OUT/x-${BENCH_DISPLAY#:}}"
mkdir -p "$STATE"

alive() { [[ -f "$1" ]] && kill -0 "$(cat "$1")" 2>/dev/null; }

xstart() {
    if ! alive "$STATE/xvfb.pid"; then
        if [[ -e "/tmp/.X11-unix/X${BENCH_DISPLAY#:}" ]] && xdpyinfo -display "$BENCH_DISPLAY" >/dev/null 2>&1; then
            echo "bench.sh: display $BENCH_DISPLAY is in use by a server this script did not start" >&2
            exit 1
        fi
        Xvfb "$BENCH_DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$STATE/xvfb.log" 2>&1 &
        echo $! >"$STATE/xvfb.pid"
        for _ in $(seq 100); do
            xdpyinfo -display "$BENCH_DISPLAY" >/dev/null 2>&1 && break
            sleep 0.05
        done
        xdpyinfo -display "$BENCH_DISPLAY" >/dev/null 2>&1 || { echo "bench.sh: Xvfb did not come up" >&2; exit 1; }
    fi
    if ! alive "$STATE/openbox.pid"; then
        DISPLAY="$BENCH_DISPLAY" openbox --sm-disable --config-file "$HERE/openbox-rc.xml" >"$STATE/openbox.log" 2>&1 &
        echo $! >"$STATE/openbox.pid"
        # wait until a WM owns the screen (_NET_SUPPORTING_WM_CHECK appears)
        for _ in $(seq 100); do
            DISPLAY="$BENCH_DISPLAY" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.05
        done
    fi
    echo "bench.sh: Xvfb pid $(cat "$STATE/xvfb.pid"), openbox pid $(cat "$STATE/openbox.pid") on $BENCH_DISPLAY"
}

xstop() {
    for f in openbox xvfb; do
        if alive "$STATE/$f.pid"; then
            kill "$(cat "$STATE/$f.pid")" 2>/dev/null || true
            sleep 0.3
        fi
        rm -f "$STATE/$f.pid"
    done
}

# Optional private D-Bus session bus (a desktop session has one; without it
# GTK/WebKit/Chromium just fail to connect). 'run' uses it while it runs.
descendants() {  # PIDs below $1, deepest first
    local kid
    for kid in $(ps -o pid= --ppid "$1" 2>/dev/null); do descendants "$kid"; echo "$kid"; done
}
dbus_start() {
    if alive "$STATE/dbus.pid"; then echo "bench.sh: session bus pid $(cat "$STATE/dbus.pid")"; return; fi
    local out
    out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    echo "$out" | sed -n 1p >"$STATE/dbus.addr"
    echo "$out" | sed -n 2p >"$STATE/dbus.pid"
    echo "bench.sh: session bus pid $(cat "$STATE/dbus.pid") at $(cat "$STATE/dbus.addr")"
}
dbus_stop() {
    if alive "$STATE/dbus.pid"; then
        local p; p=$(cat "$STATE/dbus.pid")
        for k in $(descendants "$p"); do kill "$k" 2>/dev/null || true; done
        kill "$p" 2>/dev/null || true
    fi
    rm -f "$STATE/dbus.pid" "$STATE/dbus.addr"
}

cmd="${1:-}"; shift || true
case "$cmd" in
build)
    make -C "$HERE" OUT="$OUT" ${DIST:+DIST="$DIST"} ;;
xstart) xstart ;;
xstop)  xstop ;;
xstatus)
    for f in xvfb openbox; do
        if alive "$STATE/$f.pid"; then echo "$f: pid $(cat "$STATE/$f.pid")"; else echo "$f: not running"; fi
    done ;;
shot)
    DISPLAY="$BENCH_DISPLAY" import -window root "${1:?file.png}" ;;
pixel)
    DISPLAY="$BENCH_DISPLAY" import -window root -crop "1x1+${1:?x}+${2:?y}" txt:- | tail -1 ;;
run)
    alive "$STATE/xvfb.pid" && alive "$STATE/openbox.pid" || xstart >/dev/null
    if alive "$STATE/dbus.pid"; then
        export DBUS_SESSION_BUS_ADDRESS; DBUS_SESSION_BUS_ADDRESS="$(cat "$STATE/dbus.addr")"
    else
        unset DBUS_SESSION_BUS_ADDRESS
    fi
    exec "$OUT/paintwatch" --display "$BENCH_DISPLAY" "$@" ;;
dbus-start) dbus_start ;;
dbus-stop)  dbus_stop ;;
serve)
    dir="${1:?dir}"; port="${2:?port}"
    if alive "$STATE/http-$port.pid"; then echo "already serving on $port"; exit 0; fi
    python3 -m http.server "$port" --bind 127.0.0.1 --directory "$dir" >"$STATE/http-$port.log" 2>&1 &
    echo $! >"$STATE/http-$port.pid"
    for _ in $(seq 100); do
        python3 - "$port" <<'EOF' 2>/dev/null && break
import socket, sys
socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close()
EOF
        sleep 0.05
    done
    echo "serving $dir on http://127.0.0.1:$port/ (pid $(cat "$STATE/http-$port.pid"))" ;;
unserve)
    port="${1:?port}"
    if alive "$STATE/http-$port.pid"; then kill "$(cat "$STATE/http-$port.pid")"; fi
    rm -f "$STATE/http-$port.pid" ;;
*)
    sed -n '2,22p' "$0"; exit 2 ;;
esac
