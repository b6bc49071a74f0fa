#!/usr/bin/env bash
# Checks the benchmark tools, timing nothing: the generator's files are
# exchange files that quornel rewrites whole (every text record gets the
# new text, every line stays CR LF), the timing wrapper reports each run,
# and the micro-benchmarks run.
#   bench/smoke.sh QUORNEL QUORNEL_GEN RUNTIMED MICRO_BENCH
set -eu
quornel=$1 gen=$2 timed=$3 micro=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "smoke: $*" >&2; exit 1; }

for kind in realistic text; do
  file=$work/$kind.txt
  "$gen" "$kind" 1M "$file"
  [ "$(stat -c %s "$file")" -ge 1000000 ] || fail "$kind: file shorter than asked"
  [ "$(grep -c $'^#\r$' "$file")" -eq 1 ] || fail "$kind: not one separator line"
  for table in hs hcw hch hcd; do
    grep -q "^$table " "$file" || fail "$kind: no $table table"
  done
  [ "$(grep -vc $'\r$' "$file")" -eq 0 ] || fail "$kind: a line without CR LF"
  texts=$(grep -c '"' "$file")
  [ "$texts" -gt 1000 ] || fail "$kind: only $texts text records"
  if [ "$kind" = realistic ]; then
    [ "$(grep -c '^ [-0-9]' "$file")" -gt $((texts * 5)) ] || fail "realistic: too few line records"
  fi

  mkdir "$work/run"
  cp "$file" "$work/run/jwc_temp.txt"
  (cd "$work/run" && "$quornel" "/sNEW TEXT" /h2 >/dev/null) || fail "$kind: quornel failed"
  out=$work/run/jwc_temp.txt
  [ "$(grep -c $' "NEW TEXT\r$' "$out")" -eq "$texts" ] || fail "$kind: not every text rewritten"
  [ "$(grep -vc $'\r$' "$out")" -eq 0 ] || fail "$kind: output line without CR LF"
  rm -rf "$work/run"
done

[ "$("$timed" -n 2 -- true | awk 'NF == 3 && $3 == 0' | wc -l)" -eq 2 ] || fail "runtimed"
"$micro" --benchmark_filter='BM_jstrlen|BM_formatenumber' --benchmark_min_time=0.001 >/dev/null ||
  fail "micro-benchmarks"
echo "smoke: benchmark tools work"
