#!/usr/bin/env bash
# With a Node.js that is too old first on PATH (a stand-in that reports
# 18.20.4, as Debian 12's does), deps.sh brings in a newer one and the UI
# builds on it, never on the old one.
#   deps_newer_node.sh WORK_DIR
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:?work folder}
rm -rf "$work"
mkdir -p "$work/old/bin"

real_node=$(command -v node)
# Node 18 runs npm well enough; the stand-in passes everything but its
# version on, and notes what it ran.
cat >"$work/old/bin/node" <<STANDIN
#!/bin/sh
case "\$1" in --version|-v) echo v18.20.4; exit 0 ;; esac
echo "\$*" >>"$work/old/ran"
exec "$real_node" "\$@"
STANDIN
chmod +x "$work/old/bin/node"
export PATH="$work/old/bin:$PATH"
[ "$(node --version)" = v18.20.4 ] || { echo "the stand-in is not first on PATH" >&2; exit 1; }

fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(MIROVANE_TOOLS_DIR="$work/tools" "$root/scripts/deps.sh" 2>&1) || fail "deps.sh failed: $out"
echo "$out"
grep -q "older than 20.19.0" <<<"$out" || fail "deps.sh did not notice the old Node.js"
new_node="$work/tools/node/bin/node"
version=$("$new_node" --version) || fail "no node at $new_node"
[ "$(printf '%s\n%s\n' v20.19.0 "$version" | sort -V | head -n 1)" = v20.19.0 ] || fail "installed $version"

# A second run finds it and installs nothing.
again=$(MIROVANE_TOOLS_DIR="$work/tools" "$root/scripts/deps.sh" 2>&1) || fail "second deps.sh failed: $again"
grep -q "in $work/tools/node" <<<"$again" || fail "the second run did not find it: $again"
grep -q "installing" <<<"$again" && fail "the second run installed again: $again"

# The UI build as the native build runs it: the tool folder first on PATH.
: >"$work/old/ran"
(
  cd "$root"
  PATH="$work/tools/node/bin:$PATH" npm run build -- --outDir "$work/dist" --emptyOutDir
) || fail "the UI build failed on $version"
[ -s "$work/dist/index.html" ] || fail "the UI build wrote no index.html"
[ ! -s "$work/old/ran" ] || fail "the old node ran during the UI build: $(cat "$work/old/ran")"
echo "ok: deps.sh installed Node.js $version and the UI built on it"
