#!/usr/bin/env bash
# Runs the end-to-end suite against the application built with
# AddressSanitizer and UBSan (the asan preset). Any sanitizer report,
# written to build/sanitizer-reports/, fails the test during which it was
# written; leaks inside the system libraries listed in
# scripts/sanitizers/lsan.supp are not reports. Arguments go to the e2e
# runner (modules, classes or tests); without any, every module that drives
# this executable (not those of the dev build and of the installed package).
#
#   scripts/e2e-sanitized.sh [test_module[.Class[.test]]]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
bin=$root/build/asan/mirovane
if [ ! -x "$bin" ]; then
  echo "no sanitized executable at $bin: build the asan preset first" >&2
  exit 2
fi
reports=$root/build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export MIROVANE_BIN=$bin
export MIROVANE_SANITIZER_LOGS=$reports
export ASAN_OPTIONS=log_path=$reports/asan:detect_leaks=1
export LSAN_OPTIONS=suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=log_path=$reports/ubsan:print_stacktrace=1:suppressions=$root/scripts/sanitizers/ubsan.supp
if [ $# -eq 0 ]; then
  for module in e2e/test_*.py; do
    module=$(basename "$module" .py)
    case $module in test_devmode | test_package) ;; *) set -- "$@" "$module" ;; esac
  done
fi
exec python3 e2e/run_e2e.py "$@"
