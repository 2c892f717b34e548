#!/bin/sh
# The UI build step runs `npm run build` only when dist is not what a build
# of the same inputs wrote: several build trees share one UI directory, and
# each would otherwise build it again. A stand-in UI whose build script
# counts its runs.
# Usage: ui_build_once.sh UI_CMAKE WORKDIR
set -u
ui_cmake=$1
work=$2
rm -rf "$work"
ui=$work/ui
mkdir -p "$ui/src" "$ui/node_modules"
failures=0

cat >"$ui/package.json" <<'JSON'
{"name": "stand-in", "version": "1.0.0", "private": true,
 "scripts": {"build": "echo run >> runs && mkdir -p dist && cat src/main.txt > dist/index.html"}}
JSON
echo '{}' >"$ui/package-lock.json"
# npm ci counts as done: its marker is newer than the lock file.
touch -d 2000-01-01 "$ui/package-lock.json"
echo '{}' >"$ui/node_modules/.package-lock.json"
echo one >"$ui/src/main.txt"
printf '%s\n' "$ui/package.json" "$ui/src/main.txt" >"$work/inputs.txt"

build() {
  cmake -DMODE=build "-DUI_DIR=$ui" "-DLOCK=$work/lock" "-DINPUTS=$work/inputs.txt" \
    "-DSTAMP=$work/stamp" -P "$ui_cmake" >"$work/out" 2>&1 || { cat "$work/out"; echo "FAIL: the step failed"; exit 1; }
}

# expect NAME RUNS: after the step, the build script has run RUNS times in all.
expect() {
  build
  runs=$(wc -l <"$ui/runs" 2>/dev/null || echo 0)
  if [ "$runs" -eq "$2" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: the build script ran $runs times in all, not $2"
    cat "$work/out"
    failures=$((failures + 1))
  fi
}

expect "the first tree builds" 1
expect "the next tree finds it built" 1
touch "$ui/src/main.txt"
expect "a touched but unchanged input builds nothing" 1
echo two >"$ui/src/main.txt"
expect "a changed input builds again" 2
echo one >"$ui/src/main.txt"
expect "an input changed back builds again" 3
echo stale >"$ui/dist/index.html"
expect "a dist changed by hand is built again" 4
echo extra >"$ui/dist/extra.js"
expect "a file added to dist builds again" 5
rm -rf "$ui/node_modules"
mkdir -p "$ui/node_modules"
echo '{}' >"$ui/node_modules/.package-lock.json"
expect "npm packages installed anew build again" 6

if ! grep -qx one "$ui/dist/index.html"; then
  echo "FAIL: dist holds $(cat "$ui/dist/index.html"), not the last build's output"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
