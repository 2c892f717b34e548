# Sourced by run.sh: a private X display (Xvfb) with openbox and a session
# bus, for machines that have no display. The caller owns the processes:
# xsession_stop ends them.

xsession_pids=()
xsession_tmp=

# xsession_start [WIDTHxHEIGHTxDEPTH] [openbox rc.xml]: sets DISPLAY.
xsession_start() {
  local screen=${1:-1920x1080x24} rc=${2:-} fifo number
  xsession_tmp=$(mktemp -d)
  fifo=$xsession_tmp/displayfd
  mkfifo "$fifo"
  # -displayfd lets Xvfb pick a free display number itself and tell us.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fifo" >"$xsession_tmp/xvfb.log" 2>&1 &
  xsession_pids+=($!)
  if ! read -r -t 20 number <"$fifo" || [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$xsession_tmp/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=:$number
  # A bus of our own, or GLib would autolaunch one that outlives us.
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    dbus-daemon --session --nofork --nopidfile --print-address=1 \
      >"$xsession_tmp/dbus.address" 2>"$xsession_tmp/dbus.log" &
    xsession_pids+=($!)
    local i
    for i in $(seq 100); do
      [ -s "$xsession_tmp/dbus.address" ] && break
      sleep 0.1
    done
    if [ ! -s "$xsession_tmp/dbus.address" ]; then
      echo "dbus-daemon did not start:" >&2
      cat "$xsession_tmp/dbus.log" >&2
      return 1
    fi
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$xsession_tmp/dbus.address")
    export DBUS_SESSION_BUS_ADDRESS
  fi
  local args=()
  [ -n "$rc" ] && args=(--config-file "$rc")
  openbox "${args[@]}" >"$xsession_tmp/openbox.log" 2>&1 &
  xsession_pids+=($!)
  # openbox is up once it has set the EWMH check window on the root.
  local i
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start:" >&2
  cat "$xsession_tmp/openbox.log" >&2
  return 1
}

xsession_stop() {
  local pid
  for pid in "${xsession_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${xsession_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  xsession_pids=()
  [ -n "$xsession_tmp" ] && rm -rf "$xsession_tmp"
  xsession_tmp=
}
