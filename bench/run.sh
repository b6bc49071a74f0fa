#!/usr/bin/env bash
# Whole-run benchmark: times quornel on generated exchange files against two
# references on the same file in the same run,
#   cat file > copy          a plain copy (the kernel may do it)
#   tr -d '\r' < file > copy the simplest user-space byte filter
# and prints the median time, MB/s, the ratios to both references and the
# peak resident memory of each; then the same drawings with each thread
# count of the sweep; then the instructions per input byte of one thread
# (and of tr), counted, not timed, so that they hold on a busy machine; then
# the start-up case: a 10 KB file, quornel against cat, many repetitions;
# then 1 MB drawings of both kinds, the size users' drawings have: cat,
# the floor, the default and one thread, many repetitions. Beside cat and
# tr every table has the floor: quornel_floor reads the drawing once while
# it writes as many bytes as the run's new drawing has, renames that over
# the drawing and closes the old one, the least any run must do. Last come
# the goals, each with the floor's own figure where it has one.
#
#   bench/run.sh [--size MB] [--runs N] [--startup-reps N] [--mb-reps N] [--dir DIR] [--no-build]
#                [--quornel PATH] [--compare PATH] [--threads N]
#                [--sweep "1 2 ..."] [--count-size MB]
#
# It builds the bench preset first (installing Debian's libbenchmark-dev
# when missing) unless --no-build; --quornel times another quornel
# executable, such as an older build, with the same files and references;
# --compare times a second one beside it, run for run, on its own row
# ("compared"), in the sweep and in the goals; the two take turns at
# going first. --threads sets QUORNEL_THREADS for the main quornel runs
# (1: one thread, no other started); --sweep gives the thread counts of
# the sweep ("" for none; by default every count from 1 to the number of
# processors), each run with QUORNEL_THREADS set, the counts in turn
# within each round. The instructions are counted with `perf stat`
# where the machine has the counters, else with valgrind's callgrind, on a
# drawing of --count-size MB (default 10; 0: no count).
# The machine's load (uptime) is printed before and after, as the figures
# mean little on a busy machine.
# The files go to a fresh directory under DIR (default /dev/shm when it is
# writable, else $TMPDIR or /tmp), removed at the end. On a RAM file system
# the figures show the work per byte; on a disk, quornel's flush of the new
# drawing to disk (which the references do not do) is part of its time.
# Every quornel run gets a fresh copy of the input as jwc_temp.txt, made
# before the timing starts. Figures, not a test: the exit status is 0
# whether or not a goal is met.
set -eu
cd "$(dirname "$0")/.."

size_mb=100
runs=5
startup_reps=300
mb_reps=100
base=""
build=1
quornel=""
compare=""
sweep=$(seq -s ' ' 1 "$(nproc)")
countmb=10
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size_mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --startup-reps) startup_reps=$2; shift 2 ;;
    --mb-reps) mb_reps=$2; shift 2 ;;
    --dir) base=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --quornel) quornel=$(realpath "$2"); shift 2 ;;
    --compare) compare=$(realpath "$2"); shift 2 ;;
    --threads) export QUORNEL_THREADS=$2; shift 2 ;;
    --sweep) sweep=$2; shift 2 ;;
    --count-size) countmb=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--size MB] [--runs N] [--startup-reps N] [--mb-reps N] [--dir DIR]" \
            "[--no-build] [--quornel PATH] [--compare PATH] [--threads N]" \
            "[--sweep \"1 2 ...\"] [--count-size MB]" >&2
       exit 2 ;;
  esac
done

if [ "$build" -eq 1 ]; then
  bash tools/deps.sh bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
fi
bin=$PWD/build/bench
[ -n "$quornel" ] || quornel=$bin/quornel
gen=$bin/bench/quornel_gen
timed=$bin/bench/runtimed
floor=$bin/bench/quornel_floor
for f in "$quornel" ${compare:+"$compare"} "$gen" "$timed" "$floor"; do
  [ -x "$f" ] || { echo "bench/run.sh: $f is missing; build the bench preset" >&2; exit 1; }
done

if [ -z "$base" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$base/quornel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Median of the first column of runtimed's lines; peak of the second.
median() { awk '{print $1}' "$1" | sort -g | awk '{v[NR]=$1} END {
  if (NR % 2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2]+v[NR/2+1])/2 }'; }
peak() { awk 'BEGIN {m=0} $2>m {m=$2} END {print m}' "$1"; }
checkstatus() {
  if awk '$3 != 0 {bad=1} END {exit !bad}' "$1"; then
    echo "bench/run.sh: $2 exited with a non-zero status:" >&2
    cat "$1" >&2
    exit 1
  fi
}

# One timed run of a quornel build on `file`, appended to LOG.
runquornel() {
  local build=$1 file=$2 log=$3
  "$timed" -f "$file" "$work/run/jwc_temp.txt" -C "$work/run" -- "$build" "/sNEW TEXT" /h2 >>"$log"
}

# One timed run of each command on `file`, appended to its log; round
# number `round` decides which of the two quornel builds goes first.
runonce() {
  local file=$1 round=$2
  "$timed" -i "$file" -o "$work/copy" -- cat >>"$work/cat.log"
  "$timed" -i "$file" -o "$work/copy" -- tr -d '\r' >>"$work/tr.log"
  "$timed" -f "$file" "$work/run/jwc_temp.txt" -C "$work/run" -- "$floor" "$outbytes" \
    >>"$work/floor.log"
  if [ -n "$compare" ] && [ $((round % 2)) -eq 1 ]; then
    runquornel "$compare" "$file" "$work/compared.log"
    runquornel "$quornel" "$file" "$work/quornel.log"
  else
    runquornel "$quornel" "$file" "$work/quornel.log"
    [ -z "$compare" ] || runquornel "$compare" "$file" "$work/compared.log"
  fi
}

# One round of the sweep on `file`: each thread count in turn (the order
# turned round every other round), and the compared build beside each.
sweeponce() {
  local file=$1 round=$2 counts n
  counts=$sweep
  [ $((round % 2)) -eq 0 ] || counts=$(echo "$sweep" | tr ' ' '\n' | tac | tr '\n' ' ')
  for n in $counts; do
    (export QUORNEL_THREADS=$n; runonce_threads "$file" "$round" "$n")
  done
}
runonce_threads() {
  local file=$1 round=$2 n=$3
  if [ -n "$compare" ] && [ $((round % 2)) -eq 1 ]; then
    runquornel "$compare" "$file" "$work/sweep.compared.$n.log"
    runquornel "$quornel" "$file" "$work/sweep.quornel.$n.log"
  else
    runquornel "$quornel" "$file" "$work/sweep.quornel.$n.log"
    [ -z "$compare" ] || runquornel "$compare" "$file" "$work/sweep.compared.$n.log"
  fi
}

sweepreport() {
  local ttr n
  ttr=$(median "$work/tr.log")
  printf '  threads sweep (QUORNEL_THREADS), median of %s runs:\n' "$runs"
  printf '  %-8s %10s %9s %12s%s\n' threads seconds "/ tr" "peak RSS" \
         "${compare:+    compared  / compared}"
  for n in $sweep; do
    checkstatus "$work/sweep.quornel.$n.log" "quornel ($n threads)"
    local line
    line=$(awk -v n="$n" -v t="$(median "$work/sweep.quornel.$n.log")" -v tr="$ttr" \
               -v m="$(peak "$work/sweep.quornel.$n.log")" 'BEGIN {
      printf "  %-8s %10.3f %9.2f %8.2f MiB", n, t, t / tr, m / 1024 }')
    if [ -n "$compare" ]; then
      checkstatus "$work/sweep.compared.$n.log" "compared ($n threads)"
      line=$line$(awk -v t="$(median "$work/sweep.compared.$n.log")" \
                      -v q="$(median "$work/sweep.quornel.$n.log")" 'BEGIN {
        printf "  %10.3f %9.3f", t, q / t }')
    fi
    echo "$line"
  done
}

# Instructions a command takes on `file`, from perf where it counts them,
# else from callgrind; empty when neither works.
instructions() {
  local file=$1 dir=$2
  shift 2
  if [ "$counter" = perf ]; then
    (cd "$dir" && perf stat -x, -e instructions:u "$@" <"$file" 2>&1 >/dev/null |
       awk -F, '/instructions/ {print $1}')
  else
    (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" <"$file" \
       2>&1 >/dev/null | awk '/Collected/ {print $NF}')
  fi
}

# Instructions per input byte of quornel on one thread (and of the compared
# build and of tr) on a drawing of each kind, of --count-size MB.
countreport() {
  local kind file bytes cmd perbyte
  printf '\ninstructions per input byte (%s, %s MB drawings, one thread: QUORNEL_THREADS=1 QUORNEL_IO_THREADS=0):\n' \
         "$counter" "$countmb"
  printf '  %-16s %10s %10s%s\n' drawing tr quornel "${compare:+   compared}"
  for kind in realistic text; do
    file=$work/count.$kind.txt
    "$gen" "$kind" "${countmb}M" "$file"
    bytes=$(stat -c %s "$file")
    local line
    line=$(printf '  %-16s' "$kind")
    for cmd in tr quornel ${compare:+compared}; do
      local n
      case $cmd in
        tr) n=$(instructions "$file" "$work" tr -d '\r') ;;
        *) local b=$quornel
           [ "$cmd" = quornel ] || b=$compare
           cp "$file" "$work/run/jwc_temp.txt"
           n=$(export QUORNEL_THREADS=1 QUORNEL_IO_THREADS=0; instructions /dev/null "$work/run" "$b" "/sNEW TEXT" /h2) ;;
      esac
      perbyte=$(awk -v n="${n:-0}" -v b="$bytes" 'BEGIN {printf "%.2f", n / b}')
      line=$line$(printf ' %10s' "$perbyte")
    done
    echo "$line"
    result[$kind.ipb]=$(echo "$line" | awk '{print $3}')
    rm -f "$file" "$work/run/"*
  done
}

report() {
  local label=$1 bytes=$2
  local tcat ttr
  tcat=$(median "$work/cat.log")
  ttr=$(median "$work/tr.log")
  printf '\n%s: %s bytes, %s runs each (median)\n' "$label" "$bytes" "$runs"
  printf '  %-8s %10s %10s %9s %9s %12s\n' command seconds MB/s "/ tr" "/ cat" "peak RSS"
  for cmd in cat tr floor quornel ${compare:+compared}; do
    checkstatus "$work/$cmd.log" "$cmd"
    awk -v c="$cmd" -v t="$(median "$work/$cmd.log")" -v tr="$ttr" -v ca="$tcat" \
        -v b="$bytes" -v m="$(peak "$work/$cmd.log")" 'BEGIN {
      printf "  %-8s %10.3f %10.1f %9.2f %9.2f %8.2f MiB\n",
             c, t, b / 1e6 / t, t / tr, t / ca, m / 1024 }'
  done
}

# goal NAME VALUE LIMIT [FLOOR]: whether VALUE is at most LIMIT, with the
# floor's own figure after it where there is one.
goal() {
  awk -v n="$1" -v v="$2" -v l="$3" -v f="${4:-}" 'BEGIN {
    printf "  %-44s %6.2f  (at most %s)  %-6s%s\n", n, v, l, (v <= l ? "met" : "MISSED"),
           (f == "" ? "" : sprintf("  floor %.2f", f)) }'
}

# The size of the new drawing a run makes of `file`.
newsize() {
  cp "$1" "$work/run/jwc_temp.txt"
  (cd "$work/run" && "$quornel" "/sNEW TEXT" /h2 >/dev/null)
  stat -c %s "$work/run/jwc_temp.txt"
}

# The worst of each sweep count's time over the best of the smaller
# counts' (1.00 or under: no count slower than a smaller one).
worstsweep() {
  local n best="" worst=0 t
  for n in $sweep; do
    t=$(median "$work/sweep.quornel.$n.log")
    if [ -n "$best" ]; then
      worst=$(awk -v w="$worst" -v t="$t" -v b="$best" 'BEGIN {r = t / b; print (r > w ? r : w)}')
    fi
    best=$(awk -v b="${best:-$t}" -v t="$t" 'BEGIN {print (t < b ? t : b)}')
  done
  printf '%.4f\n' "$worst"
}

ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN {printf "%.4f\n", a / b}'; }
peakmib() { awk -v m="$(peak "$1")" 'BEGIN {printf "%.2f\n", m / 1024}'; }

cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //' || true)
echo "quornel benchmark: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr)"
echo "files in: $work ($(stat -f -c %T "$work")); quornel: $quornel"
[ -z "$compare" ] || echo "compared: $compare"
echo "QUORNEL_THREADS: ${QUORNEL_THREADS-unset}; sweep: ${sweep:-none}"
echo "load before: $(uptime)"
counter=none
if [ "$countmb" != 0 ]; then
  if perf stat -x, -e instructions:u true 2>&1 | grep -q '^[0-9]'; then
    counter=perf
  elif command -v valgrind >/dev/null; then
    counter=callgrind
  fi
fi
mkdir -p "$work/run" "$work/keep"

declare -A result
for kind in realistic text; do
  file=$work/$kind.txt
  "$gen" "$kind" "${size_mb}M" "$file"
  bytes=$(stat -c %s "$file")
  outbytes=$(newsize "$file")
  rm -f "$work"/*.log
  runonce "$file" 0  # warm-up: page cache and binaries, not counted
  rm -f "$work"/*.log
  for round in $(seq "$runs"); do
    runonce "$file" "$round"
    [ -z "$sweep" ] || sweeponce "$file" "$round"
  done
  [ "$kind" = realistic ] && label="realistic file" || label="text-heavy file"
  report "$label" "$bytes"
  [ -z "$sweep" ] || sweepreport
  result[$kind.tr]=$(ratio "$work/quornel.log" "$work/tr.log")
  result[$kind.cat]=$(ratio "$work/quornel.log" "$work/cat.log")
  result[$kind.floor]=$(ratio "$work/floor.log" "$work/cat.log")
  result[$kind.overfloor]=$(ratio "$work/quornel.log" "$work/floor.log")
  if [ -n "$sweep" ]; then
    result[$kind.sweep]=$(worstsweep)
    [[ " $sweep " != *" 1 "* ]] || result[$kind.one]=$(ratio "$work/sweep.quornel.1.log" "$work/cat.log")
  fi
  result[$kind.rss]=$(peakmib "$work/quornel.log")
  if [ -n "$compare" ]; then
    result[$kind.vs]=$(ratio "$work/quornel.log" "$work/compared.log")
    result[$kind.rssvs]=$(awk -v a="$(peak "$work/quornel.log")" \
                              -v b="$(peak "$work/compared.log")" 'BEGIN {printf "%.4f\n", a / b}')
  fi
  cp "$work/tr.log" "$work/keep/$kind.tr.log"
  [ ! -f "$work/sweep.quornel.1.log" ] || cp "$work/sweep.quornel.1.log" "$work/keep/$kind.sweep1.log"
  rm -f "$file" "$work/copy" "$work/run/"*
done

[ "$counter" = none ] || countreport

# Start-up: a small drawing, where the cost of starting the process is all.
# The repetitions alternate in blocks so that drift hits both commands alike.
small=$work/small.txt
"$gen" realistic 10K "$small"
rm -f "$work"/*.log
block=50
left=$startup_reps
while [ "$left" -gt 0 ]; do
  n=$((left < block ? left : block))
  "$timed" -n "$n" -i "$small" -o "$work/copy" -- cat >>"$work/cat.log"
  "$timed" -n "$n" -f "$small" "$work/run/jwc_temp.txt" -C "$work/run" -- \
    "$quornel" "/sNEW TEXT" /h2 >>"$work/quornel.log"
  if [ -n "$compare" ]; then
    "$timed" -n "$n" -f "$small" "$work/run/jwc_temp.txt" -C "$work/run" -- \
      "$compare" "/sNEW TEXT" /h2 >>"$work/compared.log"
  fi
  left=$((left - n))
done
checkstatus "$work/cat.log" cat
checkstatus "$work/quornel.log" quornel
[ -z "$compare" ] || checkstatus "$work/compared.log" compared
printf '\nstart-up: %s-byte file, %s runs each (median)\n' "$(stat -c %s "$small")" "$startup_reps"
printf '  %-8s %10s %9s %12s\n' command ms "/ cat" "peak RSS"
for cmd in cat quornel ${compare:+compared}; do
  awk -v c="$cmd" -v t="$(median "$work/$cmd.log")" -v ca="$(median "$work/cat.log")" \
      -v m="$(peak "$work/$cmd.log")" 'BEGIN {
    printf "  %-8s %10.3f %9.2f %8.2f MiB\n", c, t * 1000, t / ca, m / 1024 }'
done
startup=$(ratio "$work/quornel.log" "$work/cat.log")
[ -z "$compare" ] || startupvs=$(ratio "$work/quornel.log" "$work/compared.log")

# The sizes users have: 1 MB drawings, the default and one thread beside
# cat and the floor, in alternating blocks.
printf '\n1 MB drawings, %s runs each (median)\n' "$mb_reps"
printf '  %-10s %-8s %10s %9s %12s\n' drawing command ms "/ cat" "peak RSS"
for kind in realistic text; do
  small=$work/mb.$kind.txt
  "$gen" "$kind" 1M "$small"
  outbytes=$(newsize "$small")
  rm -f "$work"/*.log
  left=$mb_reps
  while [ "$left" -gt 0 ]; do
    n=$((left < 25 ? left : 25))
    "$timed" -n "$n" -i "$small" -o "$work/copy" -- cat >>"$work/cat.log"
    "$timed" -n "$n" -i "$small" -o "$work/copy" -- tr -d '\r' >>"$work/tr.log"
    "$timed" -n "$n" -f "$small" "$work/run/jwc_temp.txt" -C "$work/run" -- \
      "$floor" "$outbytes" >>"$work/floor.log"
    "$timed" -n "$n" -f "$small" "$work/run/jwc_temp.txt" -C "$work/run" -- \
      "$quornel" "/sNEW TEXT" /h2 >>"$work/quornel.log"
    QUORNEL_THREADS=1 "$timed" -n "$n" -f "$small" "$work/run/jwc_temp.txt" -C "$work/run" -- \
      "$quornel" "/sNEW TEXT" /h2 >>"$work/one.log"
    left=$((left - n))
  done
  for cmd in cat tr floor quornel one; do
    checkstatus "$work/$cmd.log" "$cmd (1 MB)"
    label=$cmd
    [ "$cmd" != one ] || label="1 thread"
    awk -v k="$kind" -v c="$label" -v t="$(median "$work/$cmd.log")" \
        -v ca="$(median "$work/cat.log")" -v m="$(peak "$work/$cmd.log")" 'BEGIN {
      printf "  %-10s %-8s %10.3f %9.2f %8.2f MiB\n", k, c, t * 1000, t / ca, m / 1024 }'
  done
  result[$kind.mb]=$(ratio "$work/quornel.log" "$work/cat.log")
  result[$kind.mbone]=$(ratio "$work/quornel.log" "$work/one.log")
  result[$kind.mbfloor]=$(ratio "$work/floor.log" "$work/cat.log")
  result[$kind.mboverfloor]=$(ratio "$work/quornel.log" "$work/floor.log")
  result[$kind.mbtr]=$(ratio "$work/quornel.log" "$work/tr.log")
  rm -f "$small" "$work/run/"*
done

echo
echo "load after: $(uptime)"
echo
echo "goals (time / cat unless said; the floor's own figure after it where it has one):"
goal "text-heavy, default / floor" "${result[text.overfloor]}" 1.25
goal "realistic, default / floor" "${result[realistic.overfloor]}" 1.25
goal "1 MB text-heavy, default / floor" "${result[text.mboverfloor]}" 1.25
goal "1 MB realistic, default / floor" "${result[realistic.mboverfloor]}" 1.25
goal "1 MB text-heavy, default / one thread" "${result[text.mbone]}" 1.00
goal "1 MB realistic, default / one thread" "${result[realistic.mbone]}" 1.00
if [ -n "$sweep" ]; then
  goal "text-heavy: a count / the best smaller count" "${result[text.sweep]}" 1.00
  goal "realistic: a count / the best smaller count" "${result[realistic.sweep]}" 1.00
  if [[ " $sweep " == *" 1 "* ]]; then
    goal "text-heavy, one thread" "${result[text.one]}" 3.3 "${result[text.floor]}"
    goal "realistic, one thread" "${result[realistic.one]}" 1.5 "${result[realistic.floor]}"
  fi
fi
if [ "$counter" != none ]; then
  goal "text-heavy, one thread: instructions/byte" "${result[text.ipb]}" 16
  goal "realistic, one thread: instructions/byte" "${result[realistic.ipb]}" 5.0
fi
goal "text-heavy, default / tr" "${result[text.tr]}" 1.00
goal "realistic, default / tr" "${result[realistic.tr]}" 1.00
goal "1 MB text-heavy, default / tr" "${result[text.mbtr]}" 1.00
goal "1 MB realistic, default / tr" "${result[realistic.mbtr]}" 1.00
goal "10 KB file" "$startup" 1.05
goal "text-heavy: peak RSS, MiB (under 16)" "${result[text.rss]}" 15.99
goal "realistic: peak RSS, MiB (under 16)" "${result[realistic.rss]}" 15.99
if [ -n "$compare" ]; then
  echo
  echo "quornel beside the compared build (no figure more than 2% worse):"
  goal "realistic: time / compared time" "${result[realistic.vs]}" 1.02
  goal "text-heavy: time / compared time" "${result[text.vs]}" 1.02
  goal "10 KB file: time / compared time" "$startupvs" 1.02
  goal "realistic: peak RSS / compared" "${result[realistic.rssvs]}" 1.02
  goal "text-heavy: peak RSS / compared" "${result[text.rssvs]}" 1.02
fi
