#!/usr/bin/env bash
# The zip's sample batch file, run by Wine's command prompt as a user runs
# it: beside quornel.exe, on a folder that holds a copy of the sample
# drawing, and on an empty one. It must pass its text with a blank as one
# argument and /h2 (the drawing it leaves is the one quornel.exe leaves
# when run directly with "/sROOM 2" /h2), hand on quornel's exit status and
# say what that status means: in Japanese, in Shift-JIS, where the system's
# code page is 932 (Wine under LANG=ja_JP.UTF-8), in English elsewhere.
#
#   tests/windows/sample.sh WINE QUORNEL.EXE QUORNEL-SAMPLE.BAT DRAWING
set -u
[ $# -eq 4 ] || { echo "usage: $0 WINE QUORNEL.EXE QUORNEL-SAMPLE.BAT DRAWING" >&2; exit 2; }
wine=$1 exe=$2 bat=$3 drawing=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/package" "$scratch/drawing" "$scratch/direct" "$scratch/empty"
cp "$exe" "$bat" "$scratch/package/"
cp "$drawing" "$scratch/drawing/jwc_temp.txt"
cp "$drawing" "$scratch/direct/jwc_temp.txt"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Runs the batch file on the folder $1 under the locale $3 (Wine takes the
# system's code pages from it); its console output goes to $2, turned from
# Shift-JIS into UTF-8 where it is Shift-JIS.
runsample() {
  (cd "$scratch/package" && LANG=$3 "$wine" cmd /c quornel-sample.bat "$(winepath -w "$1")") \
    >"$2.raw" 2>&1
  local status=$?
  iconv -f CP932 -t UTF-8 "$2.raw" >"$2" 2>/dev/null || cp "$2.raw" "$2"
  return "$status"
}

# A drawing to rewrite: status 0, and the same bytes as a direct run.
runsample "$scratch/drawing" "$scratch/out" ja_JP.UTF-8
status=$?
(cd "$scratch/direct" && "$wine" "$scratch/package/$(basename "$exe")" "/sROOM 2" /h2 >/dev/null 2>&1)
[ "$status" -eq 0 ] || fail "on a drawing the batch file ended with status $status"
grep -q '^書き換えました: ' "$scratch/out" ||
  fail "on a drawing the batch file did not say in Japanese that it was rewritten"
cmp "$scratch/drawing/jwc_temp.txt" "$scratch/direct/jwc_temp.txt" ||
  fail "the batch file left another drawing than quornel.exe \"/sROOM 2\" /h2"
grep -aq '"ROOM 2' "$scratch/drawing/jwc_temp.txt" || fail "the drawing holds no text ROOM 2"

# No drawing: status 1, its meaning, and the folder left empty; in
# Japanese, then in English where the code page is not 932.
for case in "ja_JP.UTF-8|書き換えていません: " "C.UTF-8|Not rewritten: "; do
  locale=${case%%|*} said=${case#*|}
  runsample "$scratch/empty" "$scratch/out" "$locale"
  status=$?
  [ "$status" -eq 1 ] || fail "under $locale, without a drawing the batch file ended with status $status, not 1"
  grep -q "^$said" "$scratch/out" || fail "under $locale, without a drawing the batch file did not say \"$said\""
  [ -z "$(ls -A "$scratch/empty")" ] || fail "without a drawing the folder now holds: $(ls -A "$scratch/empty")"
done

[ "$failed" -eq 0 ] || { echo "== what the batch file wrote last:" >&2; cat -v "$scratch/out" >&2; }
exit "$failed"
