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

# Lines of the drawing (Shift-JIS) as this terminal can show them: each line
# converted from code page 932 to the locale's encoding, or, where that
# fails, its bytes with the non-ASCII ones made visible (cat -v). Every line
# is shown, whatever its bytes.
readable() {
  local line shown
  while IFS= read -r line || [ -n "$line" ]; do
    if shown=$(printf '%s\n' "$line" | iconv -f CP932 2>/dev/null); then
      printf '%s\n' "$shown"
    else
      printf '%s\n' "$line" | cat -v
    fi
  done
}

# Text records start with one of these tokens.
texts() {
  grep -a -E '^(ch|cv|cs|cr|co|cp|ct)[[:space:]]' "$1" | tr -d '\r' | readable
}

[ $# -gt 0 ] || set -- "/sNEW TEXT" /h1
echo "== text records before"
texts "$scratch/jwc_temp.txt"
echo "== quornel$(printf ' %q' "$@")"
status=0
(cd "$scratch" && "$exe" "$@" >"$scratch/console") || status=$?
readable <"$scratch/console"
echo "== exit status $status; text records after"
texts "$scratch/jwc_temp.txt"
exit "$status"
