#!/usr/bin/env bash
# Builds the release executable and starts it. Without a display it starts a
# private X server with a window manager, saves a screenshot once the window
# shows, and keeps the application running until it ends (Ctrl-C ends it all).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

./scripts/deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"

app=build/release/mirovane
if [ -n "${DISPLAY:-}" ]; then
  exec "$app"
fi

. scripts/xsession.sh
app_pid=
cleanup() {
  trap - EXIT INT TERM
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  xsession_stop
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

xsession_start 1920x1080x24 "$PWD/e2e/openbox/rc.xml"
echo "No display: started Xvfb on $DISPLAY with openbox"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_BACKEND=x11

"$app" &
app_pid=$!

if ! window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Mirovane$' | head -n 1) || [ -z "$window" ]; then
  echo "The Mirovane window did not appear within 30 s" >&2
  exit 1
fi
# The window maps dark before the page draws: wait until the interface's own
# colour (its side panel, #020618) covers part of it.
for _ in $(seq 100); do
  other=$(import -window "$window" -fill white +opaque '#020618' -fill black -opaque '#020618' \
    -format '%[fx:mean]' info: 2>/dev/null || echo 1)
  awk -v s="$other" 'BEGIN { exit !(s < 0.95) }' && break
  sleep 0.2
done
import -window root build/screenshot.png
echo "Screenshot of the display saved to build/screenshot.png"
echo "Mirovane is running on $DISPLAY; Ctrl-C ends it"

set +e
wait "$app_pid"
status=$?
app_pid=
exit "$status"
