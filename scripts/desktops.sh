#!/usr/bin/env bash
# Runs the hot-key, single-instance and input-method end-to-end tests on the
# desktops Debian offers, each on its stock configuration in a fresh HOME,
# and prints a matrix: one row a desktop, one column a behaviour.
#
#   scripts/desktops.sh                 every desktop below that is installed
#   scripts/desktops.sh xfwm4:freed weston
#
# NAME runs the window manager as installed; NAME:freed first runs the
# README's command that frees Alt+Space there. On the window managers whose
# stock configuration holds Alt+Space, NAME alone checks the refusal: its
# report names the holder and the command, which then lets the app start. Logs go to
# build/test-logs/desktops/. Ends with "N passed, N failed" over the cells;
# a desktop that is not installed is skipped. Exit status 0 when no cell failed.
# kwin_wayland is not among them: its portal backend (xdg-desktop-portal-kde),
# installed outside Plasma, makes the portal frontend fail shortcut requests
# on every desktop, the other tests' included.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

all=(openbox openbox:freed xfwm4 xfwm4:freed fluxbox fluxbox:freed i3 i3:freed icewm awesome metacity marco
     mutter kwin_x11 weston sway)
desktops=("$@")
[ ${#desktops[@]} -gt 0 ] || desktops=("${all[@]}")

logs=build/test-logs/desktops
mkdir -p "$logs"

# The matrix's own window managers, for a run that asks for them.
for desktop in "${desktops[@]}"; do
  case ${desktop%%:*} in
    openbox | xfwm4 | fluxbox | i3 | weston | sway) ;;
    *) scripts/deps.sh scripts/desktops.txt || exit 1; break ;;
  esac
done

# Column name and the test that decides it.
columns=("start" "toggle from another client" "focus after show" "first key after show" "second launch"
         "other workspace" "input method")
x11_tests=(
  test_hotkey.HotkeyToggle.test_press_hides_and_next_press_shows_and_focuses
  test_hotkey.HotkeyToggle.test_shows_and_focuses_while_another_client_is_active
  test_hotkey.HotkeyToggle.test_hides_when_covered_by_another_client_and_comes_back_in_front
  test_hotkey.HotkeyToggle.test_first_key_after_each_show_reaches_the_page
  test_instance.SecondLaunch.test_brings_the_window_back_from_every_state
  test_hotkey.HotkeyToggle.test_a_window_off_the_users_screen_counts_as_hidden
  test_input_method.HangulAcrossToggle
)
# weston and sway (nested, sway as the second user): one test toggles over
# a native client (portal and toggle action), focus and keys included.
wayland_test=test_wayland.@.test_shown_and_focused_over_a_native_client

# Their stock configurations hold Alt+Space: without :freed, "start" is
# the refusal (status 101, the report naming them and the README's command),
# then the app started and toggled after that command (test_hotkey.HeldBy*).
declare -A held_by=([openbox]=HeldByOpenbox [xfwm4]=HeldByXfwm4 [fluxbox]=HeldByFluxbox [i3]=HeldByI3)

passed=0
failed=0
rows=()

# The word for a test's line in the runner's output: ok, FAIL, skip, or -.
cell() {
  local log=$1 test=$2
  [ -n "$test" ] || { echo "-"; return; }
  # A class's tests, or one test; any failure of them fails the cell.
  if grep -Eq "^(FAIL|ERROR) +${test//./\\.}([. ]|$)" "$log"; then
    echo "FAIL"
  elif grep -Eq "^ok +${test//./\\.}([. ]|$)" "$log"; then
    echo "ok"
  elif grep -Eq "^skip +${test//./\\.}([. ]|$)" "$log"; then
    echo "skip"
  else
    echo "FAIL"
  fi
}

for desktop in "${desktops[@]}"; do
  wm=${desktop%%:*}
  if [ "$wm" = weston ] || [ "$wm" = sway ]; then
    class=WestonToggle
    [ "$wm" = sway ] && class=SwayToggle
    tests=("" "${wayland_test/@/$class}" "" "" "" "" "")
    binary=$wm
  elif [ "$desktop" = "$wm" ] && [ -n "${held_by[$wm]:-}" ]; then
    tests=("test_hotkey.${held_by[$wm]}" "" "" "" "" "" "")
    binary=$wm
  else
    tests=("${x11_tests[@]}")
    binary=$wm
  fi
  if ! command -v "$binary" >/dev/null; then
    rows+=("$(printf '%-16s not installed' "$desktop")")
    continue
  fi
  log=$logs/${desktop/:/-}.log
  selected=()
  for t in "${tests[@]}"; do [ -n "$t" ] && selected+=("$t"); done
  echo "==> $desktop"
  if [ "$wm" = weston ] || [ "$wm" = sway ]; then
    python3 e2e/run_e2e.py "${selected[@]}" >"$log" 2>&1
  else
    MIROVANE_E2E_DESKTOP=$desktop python3 e2e/run_e2e.py "${selected[@]}" >"$log" 2>&1
  fi
  row=$(printf '%-16s' "$desktop")
  for i in "${!columns[@]}"; do
    word=$(cell "$log" "${tests[$i]}")
    case $word in
      ok) passed=$((passed + 1)) ;;
      FAIL) failed=$((failed + 1)) ;;
    esac
    # On a stock holder the start is the refusal, then the command's cure.
    [ "$word" = ok ] && [ "${tests[0]}" != "${x11_tests[0]}" ] && [ "$i" = 0 ] && word="101, freed"
    row+=$(printf ' | %-*s' "${#columns[$i]}" "$word")
  done
  rows+=("$row")
  echo "$row"
done

echo
header=$(printf '%-16s' "desktop")
rule=$(printf '%-16s' "" | tr ' ' '-')
for c in "${columns[@]}"; do
  header+=" | $c"
  rule+=" | $(printf '%*s' "${#c}" "" | tr ' ' '-')"
done
echo "$header"
echo "$rule"
printf '%s\n' "${rows[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
