#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Every scripts/deps.d/*.txt lists packages, one a line, '#' starts a comment.
# Does nothing (and never calls apt) when everything is installed already.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

wanted=()
for list in "$here"/deps.d/*.txt; do
  [ -e "$list" ] || continue
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    for pkg in $line; do wanted+=("$pkg"); done
  done <"$list"
done

# Node.js may come from elsewhere than Debian (with npm bundled); only ask
# Debian for it when there is none, since Debian's npm conflicts with others.
if ! command -v node >/dev/null 2>&1; then
  wanted+=(nodejs npm)
elif ! command -v npm >/dev/null 2>&1; then
  wanted+=(npm)
fi

missing=()
for pkg in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  [ "${status:0:2}" = "ii" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#wanted[@]} packages are installed"
  exit 0
fi

echo "deps: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo -n env DEBIAN_FRONTEND=noninteractive)
  else
    echo "deps: not root and no sudo; install as root: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q -o DPkg::Lock::Timeout=300 -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
"${sudo[@]}" apt-get -q -o DPkg::Lock::Timeout=300 update </dev/null
"${sudo[@]}" apt-get install "${apt_opts[@]}" "${missing[@]}" </dev/null
