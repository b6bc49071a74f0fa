#!/usr/bin/env bash
# What each protection of cmake/Hardening.cmake costs: builds quornel with
# all of them and once without each (QUORNEL_HARDENING_OMIT), and once with
# none (QUORNEL_HARDENING=OFF, the build before they came), then on the
# bench drawings of both kinds at 1 MB and 100 MB
#   - counts the instructions of a run on one thread with valgrind's
#     callgrind (a count holds on a busy machine, where times scatter), and
#   - times the build with all of them against each other build in pairs,
#     the two taking turns at going first, each run on a fresh copy of the
#     drawing made before the timing starts (bench/runtimed), and prints
#     the median of the ratios of the pairs, their spread, and the machine's
#     load before and after.
# A ratio above 1 is what the protection costs. Figures, not a test.
#
#   bench/hardening.sh [--pairs N1 N100] [--only "VARIANT ..."] [--drawings "D ..."]
#                      [--dir DIR] [--no-build] [--no-count]
#
# --pairs gives the pairs timed at 1 MB and at 100 MB (default 200 and 25);
# --only times and counts only the builds named (none, or a protection's
# name: the build without it) beside all; --drawings only some of
# realistic-1, text-1, realistic-100 and text-100;
# the builds go to build/hardening/, the drawings to a fresh directory under
# DIR (default /dev/shm when it is writable, else /tmp), removed at the end.
set -eu
cd "$(dirname "$0")/.."
root=$PWD

pairs1=200
pairs100=25
base=""
build=1
count=1
only=""
drawings="realistic-1 text-1 realistic-100 text-100"
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs1=$2; pairs100=$3; shift 3 ;;
    --dir) base=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --no-count) count=0; shift ;;
    --only) only=$2; shift 2 ;;
    --drawings) drawings=$2; shift 2 ;;
    *) echo "usage: bench/hardening.sh [--pairs N1 N100] [--only \"VARIANT ...\"] [--drawings \"D ...\"] [--dir DIR] [--no-build] [--no-count]" >&2; exit 2 ;;
  esac
done
if [ -z "$base" ]; then
  if [ -w /dev/shm ]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi

variants=(all none fortify stack-protector stack-clash cf-protection bindnow relro pie)
[ -z "$only" ] || read -r -a variants <<<"all $only"
out=$root/build/hardening
if [ "$build" = 1 ]; then
  bash tools/deps.sh bench >/dev/null
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target quornel_gen runtimed >/dev/null
  for v in "${variants[@]}"; do
    case $v in
      all) args=(-DQUORNEL_HARDENING=ON -DQUORNEL_HARDENING_OMIT=) ;;
      none) args=(-DQUORNEL_HARDENING=OFF) ;;
      *) args=(-DQUORNEL_HARDENING=ON "-DQUORNEL_HARDENING_OMIT=$v") ;;
    esac
    cmake -S . -B "$out/$v" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORNEL_TESTS=OFF "${args[@]}" >/dev/null
    cmake --build "$out/$v" --target quornel >/dev/null
  done
fi
gen=$root/build/bench/bench/quornel_gen
timed=$root/build/bench/bench/runtimed

work=$(mktemp -d "$base/quornel-hardening.XXXXXX")
trap 'rm -rf "$work"' EXIT
read -r -a drawings <<<"$drawings"
for d in "${drawings[@]}"; do
  "$gen" "${d%-*}" "${d#*-}M" "$work/$d.txt"
done
mkdir -p "$work/a" "$work/b"
load() { cut -d' ' -f1 /proc/loadavg; }

if [ "$count" = 1 ]; then
  command -v valgrind >/dev/null || { echo "hardening.sh: valgrind is not installed" >&2; exit 1; }
  echo "== Instructions of one run on one thread (callgrind), against the build with all"
  for d in "${drawings[@]}"; do
    for v in "${variants[@]}"; do
      cp "$work/$d.txt" "$work/a/jwc_temp.txt"
      n=$(cd "$work/a" && QUORNEL_THREADS=1 QUORNEL_IO_THREADS=0 valgrind --tool=callgrind \
            --callgrind-out-file=/dev/null "$out/$v/quornel" "/sNEW TEXT" /h2 2>&1 >/dev/null |
          sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
      [ "$v" = all ] && ref=$n
      awk -v d="$d" -v v="$v" -v a="$ref" -v b="$n" \
        'BEGIN { printf "%-14s %-16s %14d  all / it %.4f\n", d, v, b, a / b }'
    done
  done
fi

# One timed run of the build V on the drawing D, in the directory W: seconds.
run() { "$timed" -n 1 -f "$work/$2.txt" "$3/jwc_temp.txt" -C "$3" -- "$out/$1/quornel" "/sNEW TEXT" /h2 | cut -d' ' -f1; }

echo "== Wall time, all against each, in pairs taking turns (median ratio, min to max)"
for d in "${drawings[@]}"; do
  case $d in *-1) n=$pairs1 ;; *) n=$pairs100 ;; esac
  for v in "${variants[@]}"; do
    [ "$v" = all ] && continue
    before=$(load)
    ratios=()
    for i in $(seq "$n"); do
      if [ $((i % 2)) = 0 ]; then
        a=$(run all "$d" "$work/a"); b=$(run "$v" "$d" "$work/b")
      else
        b=$(run "$v" "$d" "$work/b"); a=$(run all "$d" "$work/a")
      fi
      ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk -v d="$d" -v v="$v" -v n="$n" -v l0="$before" -v l1="$(load)" '
      { r[NR] = $1 }
      END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
            printf "%-14s all / %-16s %.4f  (%.3f to %.3f, %d pairs, load %s to %s)\n",
                   d, v, m, r[1], r[NR], n, l0, l1 }'
  done
done
