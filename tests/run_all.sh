#!/usr/bin/env bash
# Builds Quornel and runs every test suite, then prints one summary line
# "N passed, N failed" over all of them. It first installs what the builds
# and the tests need (tools/deps.sh test, tools/deps-windows.sh). Each stage
# is a ctest run in its own build tree; a stage whose tools are missing
# fails rather than being skipped in silence.
#
# The stages run side by side, each in the background with its output in
# a log of its own (build/run_all/), and the logs are printed in a fixed
# order once every stage has ended. The builds share one budget of jobs,
# as many as the machine has cores (tools/slot.sh); within a stage ctest
# runs its tests in parallel, and the few tests that need cores or a disk
# to themselves say so in their CMakeLists (RESOURCE_LOCK, RUN_SERIAL).
# The Windows stages wait for the Linux build, whose command and tests
# they reuse.
set -u
cd "$(dirname "$0")/.."
root=$PWD

echo "== Packages"
bash tools/deps.sh test || exit 1
bash tools/deps-windows.sh || exit 1

jobs=$(nproc 2>/dev/null || echo 4)
logs=$root/build/run_all
rm -rf "$logs"
mkdir -p "$logs"

# The shared budget of build jobs: one byte in the pipe per job.
export QUORNEL_JOBS_FIFO=$logs/jobs
mkfifo "$QUORNEL_JOBS_FIFO"
exec 8<>"$QUORNEL_JOBS_FIFO"
printf '%*s' "$jobs" '' | tr ' ' + >&8
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$root/tools/slot.sh"
          -DCMAKE_CXX_LINKER_LAUNCHER="$root/tools/slot.sh")

# Each stage runs in a subshell of its own: these counts are its own, and
# it leaves them in $logs/<stage>.counts when it ends.
passed=0
failed=0
skipped=0
status=0
reports=0

# The number in the attribute $1 of the XML element $2.
junitcount() { grep -o "[[:space:]]$1=\"[0-9]*\"" <<<"$2" | grep -o '[0-9]\+'; }

# Runs ctest with the given arguments and adds its counts to the totals.
# Whether the run passed is ctest's exit status; the counts are those of
# its JUnit report: its root element counts the tests, the failures, the
# tests not run and the disabled ones, and each test not run carries the
# reason. ctest's own SKIP_ reasons (a skip the test reported) count as
# skipped; any other reason (an executable that is missing, say) as failed.
# The report stays in $logs as $report, for whoever wants the test output.
count_ctest() {
  local rc
  reports=$((reports + 1))
  report=$logs/$stage.$reports.xml
  ctest --no-tests=error --output-junit "$report" -j "$jobs" "$@"
  rc=$?
  local root
  root=$(tr '\n' ' ' <"$report" 2>/dev/null | grep -o '<testsuite[[:space:]][^>]*>' | head -n 1)
  if [ -z "$root" ]; then
    echo "run_all: no test report from: ctest $*" >&2
    failed=$((failed + 1))
    status=1
    return
  fi
  local total bad notrun disabled skips good
  total=$(junitcount tests "$root")
  bad=$(junitcount failures "$root")
  notrun=$(junitcount skipped "$root")
  disabled=$(junitcount disabled "$root")
  skips=$(grep -c '<skipped message="SKIP_' "$report")
  good=$((total - bad - notrun - disabled))
  bad=$((bad + notrun - skips))
  if [ "$rc" -ne 0 ] && [ "$bad" -eq 0 ]; then
    echo "run_all: ctest exited with status $rc: ctest $*" >&2
    bad=1
  fi
  passed=$((passed + good))
  failed=$((failed + bad))
  skipped=$((skipped + skips + disabled))
  [ "$bad" -eq 0 ] || status=1
}

# Configures and builds one preset, its compiles and links within the
# shared budget; a build failure counts as a failed test.
build() {
  local preset=$1
  shift
  if ! { cmake --preset "$preset" "${launcher[@]}" "$@" &&
         cmake --build --preset "$preset" -j "$jobs"; }; then
    echo "run_all: build of preset $preset failed" >&2
    failed=$((failed + 1))
    status=1
    return 1
  fi
}

# The Linux build: its end also tells the Windows stages, which wait for
# it, whether it stands ($logs/release.built holds 0 when it does).
stage_native() {
  echo "== Native (release)"
  build release
  echo $? >"$logs/release.built.new"
  mv "$logs/release.built.new" "$logs/release.built"  # whole, never half written
  [ "$(cat "$logs/release.built")" = 0 ] && count_ctest --preset release
}

# Waits for the Linux build; fails when there is none.
needrelease() {
  until [ -e "$logs/release.built" ]; do sleep 1; done
  [ "$(cat "$logs/release.built")" = 0 ] && return
  echo "run_all: the Linux build that this stage needs failed" >&2
  failed=$((failed + 1))
  status=1
  return 1
}

# The Windows builds, run under Wine: the unit tests, the check of the
# DLLs each quornel.exe imports, the byte comparison with the Linux build
# (tests/windows/compare.sh) and the whole end-to-end suite with the .exe as
# its command. Wine starts once per stage, in a fresh prefix in a temporary
# directory, with no display; its ANSI code page comes from LANG, and
# ja_JP.UTF-8 makes it Shift-JIS. The two stages run side by side: each has
# its own prefix and server, and every end-to-end case its own temporary
# directory (and tmpfs mount). Its tests wait for stage_native's
# build/release: the comparison and the end-to-end suite run from it.
stage_windows() {
  local preset=$1 bits=$2
  echo "== Windows $bits-bit ($preset)"
  build "$preset" -DQUORNEL_LINUX_COMMAND="$root/build/release/quornel" || return 1
  local why=""
  command -v wine >/dev/null || why="wine is not installed"
  if [ "$bits" = 32 ] && [ -z "$why" ] && ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    why="wine32 is not installed (it needs dpkg --add-architecture i386)"
  fi
  if [ -n "$why" ]; then
    echo "run_all: SKIPPED every run of the $bits-bit quornel.exe: $why" >&2
    count_ctest --test-dir "build/$preset/tests/windows" -LE 'compare|wine'  # what needs no Wine
    [ "$bits" = 32 ] || { failed=$((failed + 1)); status=1; }  # the 64-bit runs are required
    return
  fi
  if ! locale -a | grep -qix 'ja_JP.utf-\?8'; then
    echo "run_all: the locale ja_JP.UTF-8 is missing (tools/deps-windows.sh makes it)" >&2
    failed=$((failed + 1))
    status=1
    return 1
  fi

  local -x WINEPREFIX WINEDEBUG=-all LANG=ja_JP.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
  local DISPLAY WAYLAND_DISPLAY
  unset DISPLAY WAYLAND_DISPLAY
  WINEPREFIX=$(mktemp -d)
  # The first start in a new prefix is slow: start the server and the
  # prefix's services once, with no terminal or pipe that they could hold
  # open, and keep them while runs follow each other (the server ends by
  # itself a minute after the last one, should this script be stopped).
  echo "run_all: starting Wine in $WINEPREFIX"
  (wineserver -p60 && wineboot -i) </dev/null >/dev/null 2>&1

  if ! needrelease; then
    wineserver -k
    rm -rf "$WINEPREFIX"
    return 1
  fi
  # Wine's own start-up now and then fails to launch a program at all
  # ("ShellExecuteEx failed"), the more so with many started at once; a
  # case that fails is run once more, so only a failure that repeats
  # counts.
  count_ctest --preset "$preset" --repeat until-pass:2
  QUORNEL_COMMAND="wine $root/build/$preset/quornel.exe" QUORNEL_PLATFORM=windows \
    count_ctest --test-dir build/release/tests --output-on-failure -LE reliability \
    --repeat until-pass:2
  # Why the end-to-end cases that Windows cannot express did not run: the
  # output of each case is in the report (the other Windows stage and the
  # Linux stage run in the same tree, so ctest's own log is not this one's).
  sed -e 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&amp;/\&/g' "$report" |
    awk '/: Skipped\r?$/ { getline why; sub(/\r$/, "", why); pending = why }
         /^\[  SKIPPED \] / && pending != "" { print "run_all: skipped under Wine: " $4 ": " pending; pending = "" }' >&2

  wineserver -k
  rm -rf "$WINEPREFIX"
}

stage_windows64() { stage_windows mingw64 64; }
stage_windows32() { stage_windows mingw32 32; }

# The benchmark tools (bench/): the bench preset builds, the generator's
# files go through quornel whole, the timing wrapper and the micro-
# benchmarks run. It times nothing; bench/run.sh gives the figures.
stage_bench() {
  echo "== Benchmark tools (bench)"
  build bench && count_ctest --test-dir build/bench/bench --output-on-failure
}

# Every unit and end-to-end test again, under AddressSanitizer and
# UndefinedBehaviorSanitizer: any report fails its test.
stage_asan() {
  echo "== Sanitizers (asan)"
  build asan && count_ctest --preset asan
}

# The seed corpus once, then the fuzzer for a bounded time (the cache
# variable QUORNEL_FUZZ_SECONDS, 180 by default); any finding fails. The
# fuzzer's fixed time is the floor of the whole run, so this stage starts
# first and runs beside the others.
stage_fuzz() {
  echo "== Fuzzing (fuzz)"
  build fuzz && count_ctest --preset fuzz
}

# Starts a stage in the background, in a process group of its own; its
# output goes to its log, its counts to $logs/<stage>.counts. Stopping
# this script stops every stage with all it started.
set -m
declare -A started names
trap 'for pid in "${!names[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done; exit 130' INT TERM
start() {
  local stage=$1
  started[$stage]=$SECONDS
  (
    "stage_$stage"
    echo "$passed $failed $skipped $status" >"$logs/$stage.counts"
  ) >"$logs/$stage.log" 2>&1 </dev/null &
  names[$!]=$stage
}

start fuzz
start asan
start native
start windows64
start windows32
start bench

# Says when each stage ends; the logs follow once all have, in this order.
order=(native bench windows64 windows32 asan fuzz)
left=${#order[@]}
while [ "$left" -gt 0 ]; do
  pid=
  wait -n -p pid
  [ -n "$pid" ] || break  # no stage left to wait for: those without counts fail below
  stage=${names[$pid]:-}
  [ -n "$stage" ] || continue
  left=$((left - 1))
  counts=$(cat "$logs/$stage.counts" 2>/dev/null || echo "? ? ? ?")
  read -r p f _ _ <<<"$counts"
  echo "run_all: stage $stage ended after $((SECONDS - started[$stage])) s: $p passed, $f failed"
done
exec 8>&-

passed=0
failed=0
skipped=0
status=0
for stage in "${order[@]}"; do
  cat "$logs/$stage.log"
  if ! { [ -r "$logs/$stage.counts" ] && read -r p f s st <"$logs/$stage.counts"; }; then
    echo "run_all: stage $stage ended without its counts" >&2
    failed=$((failed + 1))
    status=1
    continue
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  [ "$st" -eq 0 ] || status=1
done

echo "== Summary"
[ "$skipped" -eq 0 ] || echo "($skipped skipped, each with its reason above)"
echo "$passed passed, $failed failed"
exit "$status"
