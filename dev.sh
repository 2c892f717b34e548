#!/usr/bin/env bash
# Development mode: starts the UI's development server (hot reload) on
# 127.0.0.1:1420 (the address itself, never a name: "localhost" may reach
# another user's listener on ::1), builds the `dev` preset and starts build/dev/mirovane,
# which shows the UI from that server. Ctrl-C, closing the window or the app
# ending ends both. Without a display it starts a private X server with a
# window manager, as ./run.sh does.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

port=1420
app=build/dev/mirovane

say() { echo "dev: $*" >&2; }

# Something listens on the port already (an earlier ./dev.sh, `npm run dev`).
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# The server answers a request for the entry page.
server_answers() {
  local status
  {
    exec 3<>"/dev/tcp/127.0.0.1/$port" &&
      printf 'GET / HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$port" >&3 &&
      IFS= read -r -t 5 status <&3
  } 2>/dev/null || return 1
  [[ $status == "HTTP/1."?" 200"* ]]
}

port_message() {
  say "port $port on 127.0.0.1 is already in use, and the development build"
  say "loads its UI from exactly that port. Stop the program that holds it (an"
  say "earlier ./dev.sh or \`npm run dev\`?); \`ss -ltnp 'sport = :$port'\` names it."
}

if port_taken; then
  port_message
  exit 1
fi

./scripts/deps.sh
# Where deps.sh put a newer Node.js than the system's.
if [ -x build/tools/node/bin/node ]; then export PATH="$PWD/build/tools/node/bin:$PATH"; fi
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

# Each child in a process group of its own, so that ending one ends all it
# started; Ctrl-C reaches this script alone, and the trap ends the others.
set -m
server_pid=
app_pid=
xsession=0

# stop PID...: SIGTERM to their groups at once, SIGKILL to what is left
# after five seconds.
stop() {
  local pid i
  for pid in "$@"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for i in $(seq 50); do
    local left=0
    for pid in "$@"; do kill -0 -- "-$pid" 2>/dev/null && left=1; done
    [ "$left" = 0 ] && break
    sleep 0.1
  done
  for pid in "$@"; do
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

cleanup() {
  trap - EXIT INT TERM
  stop $app_pid $server_pid
  if [ "$xsession" = 1 ]; then xsession_stop; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server starts while the native build runs. Its standard input is not
# the terminal: a process group in the background must not read from it.
say "starting the UI's development server on http://127.0.0.1:$port/"
# Both children end with this script however it ends, even killed outright.
setpriv --pdeathsig TERM -- node_modules/.bin/vite --host 127.0.0.1 --port "$port" --strictPort \
  </dev/null &
server_pid=$!

cmake --preset dev
cmake --build --preset dev -j"$(nproc)"

for _ in $(seq 600); do
  server_answers && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    if port_taken; then port_message; else say "the development server ended before it answered"; fi
    exit 1
  fi
  sleep 0.1
done
if ! server_answers; then
  say "the development server did not answer on port $port within 60 s"
  exit 1
fi

if [ -z "${DISPLAY:-}" ]; then
  . scripts/xsession.sh
  xsession=1
  xsession_start 1920x1080x24 "$PWD/e2e/openbox/rc.xml"
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  say "no display: started Xvfb on $DISPLAY with openbox"
fi

setpriv --pdeathsig TERM -- "$app" &
app_pid=$!

# Whichever ends first ends the other.
set +e
wait -n "$app_pid" "$server_pid"
status=$?
set -e
if kill -0 "$app_pid" 2>/dev/null; then
  say "the development server ended; stopping the application"
  exit 1
fi
exit "$status"
