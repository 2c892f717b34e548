#!/bin/sh
# embed_assets must fail, with a message that says why, on a UI build output
# that would give a blank window; and succeed on a sound one.
# Usage: embed_assets_rejects.sh EMBED_ASSETS WORKDIR
set -u
tool=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0

# expect_failure NAME DIST TEXT: the tool fails and its error contains TEXT.
expect_failure() {
  if "$tool" "$2" "$work/out.cpp" 2>"$work/err"; then
    echo "FAIL $1: embed_assets succeeded"
    failures=$((failures + 1))
  elif ! grep -qF -- "$3" "$work/err"; then
    echo "FAIL $1: error does not mention \"$3\":"
    cat "$work/err"
    failures=$((failures + 1))
  elif [ -e "$work/out.cpp" ]; then
    echo "FAIL $1: output written despite the error"
    failures=$((failures + 1))
  else
    echo "ok   $1: $(cat "$work/err")"
  fi
}

expect_failure "missing dist" "$work/no-such-dist" "is missing"

mkdir -p "$work/empty"
expect_failure "empty dist" "$work/empty" "is empty"

mkdir -p "$work/no-entry/assets"
echo 'console.log(1)' >"$work/no-entry/assets/a.js"
expect_failure "no entry page" "$work/no-entry" "no index.html"

mkdir -p "$work/missing-script/assets"
cat >"$work/missing-script/index.html" <<'HTML'
<!doctype html><html><head>
<script type="module" crossorigin src="/assets/index-AAAA.js"></script>
<link rel="stylesheet" href="/assets/index-BBBB.css">
</head><body><div id="root"></div></body></html>
HTML
echo 'body{}' >"$work/missing-script/assets/index-BBBB.css"
expect_failure "missing script" "$work/missing-script" "/assets/index-AAAA.js"

mkdir -p "$work/missing-style/assets"
cat >"$work/missing-style/index.html" <<'HTML'
<!doctype html><html><head>
<script type="module" src="/assets/index-AAAA.js"></script>
<LINK rel=stylesheet href=/assets/index-CCCC.css>
</head><body></body></html>
HTML
echo 'x()' >"$work/missing-style/assets/index-AAAA.js"
expect_failure "missing stylesheet" "$work/missing-style" "/assets/index-CCCC.css"

# A sound output: references may carry a query, other origins are not ours.
mkdir -p "$work/good/assets"
cat >"$work/good/index.html" <<'HTML'
<!doctype html><html><head>
<!-- <script src="/assets/commented-out.js"></script> -->
<script type="module" src="/assets/index-AAAA.js?v=1"></script>
<link rel="stylesheet" href="/assets/index-BBBB.css">
<link rel="preconnect" href="https://example.com">
</head><body></body></html>
HTML
echo 'x()' >"$work/good/assets/index-AAAA.js"
echo 'body{}' >"$work/good/assets/index-BBBB.css"
if "$tool" "$work/good" "$work/good.cpp" 2>"$work/err" && grep -q '"/assets/index-AAAA.js"' "$work/good.cpp"; then
  echo "ok   sound dist embeds"
else
  echo "FAIL sound dist: $(cat "$work/err")"
  failures=$((failures + 1))
fi

# The script's hash, computed apart from the tool; the stylesheet has none.
expected="'sha256-$(openssl dgst -sha256 -binary "$work/good/assets/index-AAAA.js" | base64)'"
hashes=$(grep -o "'sha256-[^']*'" "$work/good.cpp" || true)
if [ "$hashes" = "$expected" ] && [ ${#expected} -eq 53 ]; then
  echo "ok   script hash $expected"
else
  echo "FAIL script hash: want $expected, got: $hashes"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
