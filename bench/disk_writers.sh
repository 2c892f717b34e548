#!/usr/bin/env bash
# disk_writers.sh [SECONDS] - keeps the disk as busy as a build does: two
# writers each write 3 GB to a file and flush it, then start again, until
# SECONDS have passed (default 600) or the folder they write in is removed.
# Run a start-up bench beside it to see what a launch waits for on a busy
# disk: an fsync there waits for the journal, so for everyone's writes.
#   bench/disk_writers.sh 900 & bench/onscreen/compare.sh
# Environment: WRITERS_DIR (default a new folder under /tmp), WRITERS=2.
set -euo pipefail
seconds="${1:-600}"
dir="${WRITERS_DIR:-$(mktemp -d /tmp/disk-writers-XXXXXX)}"
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
end=$((SECONDS + seconds))
for w in $(seq "${WRITERS:-2}"); do
    (
        while [[ -d "$dir" && $SECONDS -lt $end ]]; do
            dd if=/dev/zero of="$dir/f$w" bs=1M count=3000 conv=fsync status=none 2>/dev/null || true
            rm -f "$dir/f$w"
        done
    ) &
done
wait
