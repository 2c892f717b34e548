#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for a
# while, starting from its committed seed corpus in desktop/fuzz/corpus.
# Prints each target's executions and result, and ends with one line
# "N passed, N failed"; a target fails when it finds a crash, a failed
# check, a leak or a time-out (the input is kept under build/fuzz/run).
#
#   scripts/fuzz.sh [-t SECONDS] [-j JOBS] [TARGET...]
#
#   -t SECONDS  run time of each target (default 5)
#   -j JOBS     targets run at once (default 1)
#   TARGET      call asset_path url origin version menu_text paths glob image_header long_replies
#               rows_to_rgba dispatch portal_replies (default all)
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=5
jobs=1
while getopts "t:j:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-j JOBS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(call asset_path url origin version menu_text paths glob image_header long_replies
  rows_to_rgba dispatch portal_replies proc_text)

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j"$(nproc)" >/dev/null || { echo "fuzz: the build failed" >&2; exit 1; }

runs=build/fuzz/run
one() {
  local name=$1 dir=$runs/$1
  local bin=build/fuzz/${name}_fuzz seeds=desktop/fuzz/corpus/$name
  [ -x "$bin" ] && [ -d "$seeds" ] || { echo "$name: no such target" >"$dir.result"; return; }
  rm -rf "$dir" && mkdir -p "$dir/corpus"
  # New inputs go to the run's own corpus; the committed seeds stay as they are.
  "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -artifact_prefix="$dir/" "$dir/corpus" "$seeds" >"$dir.log" 2>&1
  local rc=$? execs
  execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$dir.log" | grep -oE '[0-9]+$' | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "$name: ${execs:-?} executions in ${seconds} s, no failure" >"$dir.result"
  else
    local found
    found=$(ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null | head -n 1)
    echo "$name: FAILED after ${execs:-?} executions (exit $rc): ${found:-see $dir.log}" >"$dir.result"
    grep -m 5 -E 'ERROR|check failed|SUMMARY' "$dir.log" >>"$dir.result"
  fi
}

mkdir -p "$runs"
running=0
for name in "${targets[@]}"; do
  one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

passed=0
failed=0
for name in "${targets[@]}"; do
  cat "$runs/$name.result"
  if grep -q "no failure$" "$runs/$name.result"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
