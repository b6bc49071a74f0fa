#!/usr/bin/env bash
# Builds quornel and runs it on a scratch copy of the sample drawing, the way
# the host does: in the drawing's directory, on "jwc_temp.txt". Shows the
# text records before and after. The sample itself stays as it is.
#   examples/demo.sh [options for quornel]   (default: "/sNEW TEXT" /h1)
set -eu
cd "$(dirname "$0")/.."
bash tools/deps.sh build
cmake --preset app >/dev/null
cmake --build --preset app

exe="$PWD/build/app/quornel"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp examples/jwc_temp.txt "$scratch/jwc_temp.txt"

# Text records start with one of these tokens; Shift-JIS shown as UTF-8.
texts() {
  grep -a -E '^(ch|cv|cs|cr|co|cp|ct) ' "$1" | tr -d '\r' |
    { iconv -f SHIFT_JIS -t UTF-8 2>/dev/null || cat -v; }
}

[ $# -gt 0 ] || set -- "/sNEW TEXT" /h1
echo "== text records before"
texts "$scratch/jwc_temp.txt"
echo "== quornel $*"
status=0
(cd "$scratch" && "$exe" "$@" >"$scratch/console") || status=$?
{ iconv -f SHIFT_JIS -t UTF-8 "$scratch/console" 2>/dev/null || cat -v "$scratch/console"; }
echo
echo "== exit status $status; text records after"
texts "$scratch/jwc_temp.txt"
exit "$status"
