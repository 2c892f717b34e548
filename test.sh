#!/usr/bin/env bash
# Builds the test configurations and runs every suite: unit tests (ctest), UI
# component tests (npm test), end-to-end tests against the real executables
# (the e2e and the dev build, and the Debian package that the release build
# makes) under Xvfb, a short run of each fuzz target, the unit tests again
# under ASan+UBSan and under ThreadSanitizer, and the end-to-end tests against
# the application built with ASan+UBSan. Prints the time of each stage and
# ends with the slowest stages and one line "N passed, N failed" over all
# suites.
#
#   MIROVANE_ASAN=0 ./test.sh    skips the sanitizer stages
#
# With CI=true the trees carry line tables only for debug information, and
# each tree is removed after the last stage that uses it (the Debian package
# stays): a CI machine's disk holds one or two trees at a time.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

jobs=$(nproc)
logs=build/test-logs
mkdir -p "$logs"

ci=0
[ "${CI:-}" = true ] && ci=1
if [ "$ci" = 1 ]; then
  export MIROVANE_DEBUG_INFO=${MIROVANE_DEBUG_INFO:-lines}
fi
# Never let the compiler cache fill the disk: ccache's own default cap
# unless one is configured.
if command -v ccache >/dev/null 2>&1 && [ -z "${CCACHE_MAXSIZE:-}" ] &&
  ccache -p 2>/dev/null | grep -qE '^\(default\) max_size '; then
  export CCACHE_MAXSIZE=5G
fi

# What a run from a fresh clone writes at its fullest (build trees, npm
# packages, compiler cache), in MB, with room to spare: measured 1.5 GB on
# CI, which removes each tree after its last stage and keeps line tables
# only, and about 5.5 GB with every tree kept and full debug information.
if [ "$ci" = 1 ]; then need_mb=3000; else need_mb=8000; fi
[ "${MIROVANE_ASAN:-1}" != 0 ] || need_mb=$((need_mb / 2))
# What earlier runs left in build/ is rewritten in place.
have_mb=$(du -sm build 2>/dev/null | cut -f1)
free_mb=$(df -Pm build | awk 'NR == 2 { print $4 }')
if [ -n "$free_mb" ] && [ $((free_mb + ${have_mb:-0})) -lt "$need_mb" ]; then
  echo "test.sh: only $((free_mb / 1024)).$((free_mb % 1024 * 10 / 1024)) GB free on the disk of $PWD/build;" \
    "a run needs about $((need_mb / 1024)) GB. Free some space first." >&2
  exit 1
fi

passed=0
failed=0
summary=()
timings=()
status=0

seconds() { date +%s.%N; }

# compiles: "FROM_CACHE COMPILED" so far by the compiler cache, or nothing.
# (Counts the cache's other users too, if any run at the same time.)
compiles() {
  command -v ccache >/dev/null 2>&1 || return 0
  ccache --print-stats 2>/dev/null |
    awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
         $1 == "cache_miss" { miss = $2 } END { print hit + 0, miss + 0 }'
}

# What a stage cost besides its time: the files it compiled and how many
# the cache had, and the size of the tree it built (tree=DIR before the
# call).
declare -A costs

# stage NAME COMMAND...: runs the command with its output shown and kept in
# $logs/NAME.log; records the time taken and whether it succeeded.
stage() {
  local name=$1 start rc took before after cost="" h0 m0 h1 m1
  shift
  echo "==> $name: $*"
  before=$(compiles)
  start=$(seconds)
  "$@" 2>&1 | tee "$logs/$name.log"
  rc=${PIPESTATUS[0]}
  took=$(awk -v a="$start" -v b="$(seconds)" 'BEGIN { printf "%.1f", b - a }')
  after=$(compiles)
  if [ -n "$before" ] && [ -n "$after" ]; then
    read -r h0 m0 <<<"$before"
    read -r h1 m1 <<<"$after"
    if [ $((h1 - h0 + m1 - m0)) -gt 0 ]; then
      cost="$((h1 - h0 + m1 - m0)) compiles, $((h1 - h0)) from the cache"
    fi
  fi
  if [ -n "${tree:-}" ] && [ -d "$tree" ]; then
    cost="${cost:+$cost, }$tree $(du -sm "$tree" | cut -f1) MB"
  fi
  costs[$name]=$cost
  if [ "$rc" -eq 0 ]; then
    summary+=("$(printf '%-12s %8s s  ok%s' "$name" "$took" "${cost:+  ($cost)}")")
  else
    summary+=("$(printf '%-12s %8s s  FAILED (exit %s, log %s)%s' "$name" "$took" "$rc" "$logs/$name.log" "${cost:+  ($cost)}")")
  fi
  timings+=("$took $name")
  if [ "$rc" -ne 0 ]; then
    status=1
  fi
  return "$rc"
}

skip() {
  summary+=("$(printf '%-12s %8s    skipped: %s' "$1" "-" "$2")")
}

# count NAME PASSED FAILED: adds a suite's figures; a stage that failed
# without reporting any counts as one failure, so it never looks green.
count() {
  local name=$1 p=$2 f=$3 rc=$4
  if [ -z "$p" ] && [ -z "$f" ]; then
    if [ "$rc" -ne 0 ]; then failed=$((failed + 1)); fi
    echo "$name: no test counts found in its output"
    return
  fi
  p=${p:-0}
  f=${f:-0}
  # A runner that failed while counting no failure still failed.
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  echo "$name: $p passed, $f failed"
}

# done_with DIR...: on CI, removes build trees that no later stage uses
# (keeping a Debian package), and says how much that freed.
done_with() {
  [ "$ci" = 1 ] || return 0
  local dir mb
  for dir in "$@"; do
    [ -d "$dir" ] || continue
    mb=$(du -sm "$dir" | cut -f1)
    find "$dir" -mindepth 1 -maxdepth 1 ! -name 'mirovane_*.deb' -exec rm -rf {} +
    echo "CI: removed $dir ($mb MB), no later stage uses it"
  done
}

strip_ansi() { sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1"; }

# ctest: "100% tests passed, 0 tests failed out of 42"
ctest_counts() {
  local line total f
  line=$(strip_ansi "$1" | grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -n 1)
  [ -n "$line" ] || { echo " "; return; }
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  echo "$((total - f)) $f"
}

# vitest: "      Tests  2 failed | 40 passed | 1 skipped (43)"
vitest_counts() {
  local line p f
  line=$(strip_ansi "$1" | grep -E '^ *Tests +[0-9]' | tail -n 1)
  [ -n "$line" ] || { echo " "; return; }
  p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+')
  f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+')
  echo "${p:-0} ${f:-0}"
}

# the e2e runner: its last line "N passed, N failed"
plain_counts() {
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$1" | tail -n 1)
  [ -n "$line" ] || { echo " "; return; }
  sed -E 's/^([0-9]+) passed, ([0-9]+) failed$/\1 \2/' <<<"$line"
}

suite() {
  local name=$1 parser=$2 rc p f
  shift 2
  stage "$name" "$@"
  rc=$?
  read -r p f <<<"$($parser "$logs/$name.log")"
  count "$name" "${p:-}" "${f:-}" "$rc"
}

started=$(seconds)

if stage deps ./scripts/deps.sh; then
  # Where deps.sh put a newer Node.js than the system's, for npm below.
  if [ -x build/tools/node/bin/node ]; then export PATH="$PWD/build/tools/node/bin:$PATH"; fi
  built=0
  if tree=build/e2e stage build-e2e bash -c "cmake --preset e2e && cmake --build --preset e2e -j$jobs"; then
    built=1
    # Testing is enabled in desktop/, so its tests are registered there, not
    # at the top of the build tree.
    suite unit ctest_counts ctest --test-dir build/e2e/desktop -j"$jobs" --timeout 120 \
      --output-on-failure --no-tests=error
  else
    skip unit "the e2e build failed"
    failed=$((failed + 1))
  fi

  # The core, the application library and their tests on the in-memory
  # platform: nothing of GTK, WebKit, X11 or GLib is looked up or linked.
  # Its tree lies as deep as the others' desktop/ folder, where the compiler
  # cache finds the objects that the e2e tree compiled alike.
  tree=build/headless suite headless ctest_counts bash -c "cmake -S desktop -B build/headless/desktop -DSHELL_PLATFORM=headless \
    && cmake --build build/headless/desktop -j$jobs \
    && ctest --test-dir build/headless/desktop -j$jobs --timeout 120 --output-on-failure --no-tests=error"
  done_with build/headless

  if [ -f package.json ]; then
    ui_tests() {
      # The native build normally installed the npm packages already.
      if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
        npm ci --no-audit --no-fund || return
      fi
      npm test
    }
    suite ui vitest_counts ui_tests
  else
    skip ui "no package.json"
  fi

  # The development build, for the end-to-end tests of dev mode. On CI as
  # optimised as the e2e tree (the code reads no build type): then only the
  # few files that differ in a development build are compiled again, the
  # others come from the compiler cache.
  dev_type=
  [ "$ci" = 1 ] && dev_type=-DCMAKE_BUILD_TYPE=RelWithDebInfo
  if ! tree=build/dev stage build-dev bash -c "cmake --preset dev $dev_type && cmake --build --preset dev -j$jobs"; then
    built=0
  fi

  # The Debian package, for the end-to-end tests that install it; never one
  # left over from an earlier build.
  if ! tree=build/release stage package bash -c "rm -f build/release/mirovane_*.deb && cmake --preset release && cmake --build --preset release -j$jobs --target package"; then
    failed=$((failed + 1))
  fi

  # Never against an executable left over from an earlier build.
  if [ "$built" = 1 ]; then
    suite e2e plain_counts python3 e2e/run_e2e.py
  else
    skip e2e "the e2e or the dev build failed"
    failed=$((failed + 1))
  fi
  done_with build/dev build/release

  # The hot-key, second-launch and input-method tests on stock desktops,
  # freed by the README's command (weston's are in the suite above; the
  # whole matrix: scripts/desktops.sh).
  if [ "$built" = 1 ]; then
    suite desktops plain_counts scripts/desktops.sh openbox:freed xfwm4:freed
  else
    skip desktops "the e2e or the dev build failed"
  fi
  done_with build/e2e

  # Each fuzz target for a few seconds from its seed corpus (longer runs:
  # scripts/fuzz.sh -t SECONDS).
  tree=build/fuzz suite fuzz plain_counts ./scripts/fuzz.sh -t 5 -j "$jobs"
  done_with build/fuzz

  if [ "${MIROVANE_ASAN:-1}" != 0 ]; then
    # One tree for the unit tests and the application under ASan+UBSan:
    # both link the same objects.
    if tree=build/asan stage build-asan bash -c "cmake --preset asan && cmake --build --preset asan -j$jobs"; then
      # The system libraries' own lasting memory is no leak of ours (lsan.supp).
      suite asan ctest_counts env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS=suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir build/asan/desktop -j"$jobs" \
        --timeout 300 --output-on-failure --no-tests=error
      # The application itself, driven by the e2e suite.
      suite e2e-asan plain_counts scripts/e2e-sanitized.sh
    else
      skip asan "the asan build failed"
      skip e2e-asan "the asan build failed"
      failed=$((failed + 2))
    fi
    done_with build/asan

    if tree=build/tsan stage build-tsan bash -c "cmake --preset tsan && cmake --build --preset tsan -j$jobs --target unit_tests core_tests linux_tests"; then
      suite tsan ctest_counts env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp G_SLICE=always-malloc \
        ctest --test-dir build/tsan/desktop -j"$jobs" --timeout 300 --output-on-failure --no-tests=error
    else
      skip tsan "the tsan build failed"
      failed=$((failed + 1))
    fi
    done_with build/tsan
  else
    skip asan "MIROVANE_ASAN=0"
    skip e2e-asan "MIROVANE_ASAN=0"
    skip tsan "MIROVANE_ASAN=0"
  fi
else
  failed=$((failed + 1))
fi

total=$(awk -v a="$started" -v b="$(seconds)" 'BEGIN { printf "%.1f", b - a }')
echo
echo "Stages ($jobs cores):"
printf '  %s\n' "${summary[@]}"
echo "  total        $total s"
# Where the time went: the slowest stages, with their share of the whole.
if [ ${#timings[@]} -gt 0 ]; then
  echo "Slowest stages:"
  printf '%s\n' "${timings[@]}" | sort -rn | head -n 5 |
    while read -r took name; do
      printf '  %-12s %8.1f s  %4.1f%%%s\n' "$name" "$took" \
        "$(awk -v t="$took" -v total="$total" 'BEGIN { printf "%.1f", (total > 0 ? 100 * t / total : 0) }')" \
        "${costs[$name]:+  (${costs[$name]})}"
    done
fi
[ "$failed" -eq 0 ] || status=1
echo "$passed passed, $failed failed"
exit "$status"
