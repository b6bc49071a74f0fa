#!/usr/bin/env bash
# Byte comparison of two builds of quornel, the Linux executable and a
# Windows one under Wine: each drawing is rewritten by both with the same
# options, each in a fresh directory, and the standard output, the exit
# status and every file left behind must be the same bytes.
#
#   tests/windows/compare.sh LINUX-COMMAND WINDOWS-COMMAND DRAWING...
#
# A command may be several words ("wine /path/quornel.exe"). A DRAWING that
# ends in .awk is a generator (numbers.awk): its output, with seed 1 and
# seed 2, is the drawing. Replacement texts are written here in UTF-8: the
# Linux build gets them in Shift-JIS (code page 932), the Windows build in
# UTF-8, which Wine, running with LANG=ja_JP.UTF-8, hands to the program's
# C runtime in code page 932 again. Ends with status 1 when any case
# differs.
set -u
[ $# -ge 3 ] || { echo "usage: $0 LINUX-COMMAND WINDOWS-COMMAND DRAWING..." >&2; exit 2; }
linux=$1 windows=$2
shift 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Option sets, the arguments of each separated by "|"; "" is no option.
optionsets=(
  ""
  "/h0|/sABCDE"
  "/h1|/sROOM 2"
  "/h2|/s図面ソｱ"
  "/H1|/S"
  "/sｱｲｳ|/h2.9|/s無視"
)

# The command runs in its own directory: relative paths in it are made
# absolute first.
absolute() {
  local w out=()
  for w in $1; do
    [[ $w == */* && $w != /* ]] && w="$PWD/$w"
    out+=("$w")
  done
  echo "${out[*]}"
}
linux=$(absolute "$linux")
windows=$(absolute "$windows")

# Runs one command (a word list) on a copy of drawing $2 in directory $3.
runone() {
  local cmd=$1 drawing=$2 dir=$3
  shift 3
  mkdir -p "$dir/work"
  cp "$drawing" "$dir/work/jwc_temp.txt"
  # shellcheck disable=SC2086  # the command is a word list
  (cd "$dir/work" && exec $cmd "$@" <"/dev/null" >"$dir/stdout" 2>"$dir/stderr")
  echo "$?" >"$dir/status"
}

# Shows where two files differ, as hex around the first difference.
showdiff() {
  local at
  at=$(cmp "$1" "$2" 2>/dev/null | sed -nE 's/.* byte ([0-9]+),.*/\1/p')
  [ -n "$at" ] || at=$(( $(stat -c %s "$1") < $(stat -c %s "$2") ? $(stat -c %s "$1") : $(stat -c %s "$2") ))
  local from=$(( at > 64 ? at - 64 : 0 ))
  echo "    first difference at byte $at"
  echo "    linux:";   od -An -c -j "$from" -N 160 "$1" | sed 's/^/      /'
  echo "    windows:"; od -An -c -j "$from" -N 160 "$2" | sed 's/^/      /'
}

# Compares the two runs in $1/linux and $1/windows; prints what differs.
samerun() {
  local l=$1/linux w=$1/windows same=0 f
  for f in status stdout; do
    if ! cmp -s "$l/$f" "$w/$f"; then
      echo "  $f differs"; showdiff "$l/$f" "$w/$f"; same=1
    fi
  done
  local lf wf
  lf=$(cd "$l/work" && find . | LC_ALL=C sort)
  wf=$(cd "$w/work" && find . | LC_ALL=C sort)
  if [ "$lf" != "$wf" ]; then
    echo "  files left differ:"; diff <(echo "$lf") <(echo "$wf") | sed 's/^/    /'; same=1
  fi
  while read -r f; do
    [ -f "$l/work/$f" ] && [ -f "$w/work/$f" ] || continue
    if ! cmp -s "$l/work/$f" "$w/work/$f"; then
      echo "  $f differs"; showdiff "$l/work/$f" "$w/work/$f"; same=1
    fi
  done <<<"$lf"
  return $same
}

cases=0 differ=0
for drawing in "$@"; do
  inputs=("$drawing")
  if [[ $drawing == *.awk ]]; then
    inputs=()
    for seed in 1 2; do
      LC_ALL=C awk -v seed="$seed" -f "$drawing" >"$scratch/generated-$seed.txt" || exit 2
      inputs+=("$scratch/generated-$seed.txt")
    done
  fi
  for input in "${inputs[@]}"; do
    [ -f "$input" ] || { echo "no drawing $input" >&2; exit 2; }
    for set in "${optionsets[@]}"; do
      utf8=()
      [ -z "$set" ] || IFS='|' read -r -a utf8 <<<"$set"
      sjis=()
      for a in ${utf8[@]+"${utf8[@]}"}; do sjis+=("$(printf '%s' "$a" | iconv -f UTF-8 -t CP932)"); done
      dir="$scratch/case$cases"
      cases=$((cases + 1))
      runone "$linux" "$input" "$dir/linux" ${sjis[@]+"${sjis[@]}"}
      runone "$windows" "$input" "$dir/windows" ${utf8[@]+"${utf8[@]}"}
      label="$(basename "$input") [${set:-no options}]"
      if samerun "$dir"; then
        echo "same: $label (exit $(cat "$dir/linux/status"))"
      else
        echo "DIFFERENT: $label"
        differ=$((differ + 1))
      fi
      rm -rf "$dir"
    done
  done
done
echo "compare: $cases cases, $differ different"
[ "$differ" -eq 0 ]
