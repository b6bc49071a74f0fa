#!/usr/bin/env bash
# Builds Quornel and runs every test suite, then prints one summary line
# "N passed, N failed" over all of them. It first installs what the builds
# and the tests need (tools/deps.sh test, tools/deps-windows.sh). Each stage
# is a ctest run in its own build tree; a stage whose tools are missing
# fails rather than being skipped in silence.
set -u
cd "$(dirname "$0")/.."

echo "== Packages"
bash tools/deps.sh test || exit 1
bash tools/deps-windows.sh || exit 1

passed=0
failed=0
skipped=0
status=0

# The number in the attribute $1 of the XML element $2.
junitcount() { grep -o "[[:space:]]$1=\"[0-9]*\"" <<<"$2" | grep -o '[0-9]\+'; }

# Runs ctest with the given arguments and adds its counts to the totals.
# Whether the run passed is ctest's exit status; the counts are those of
# its JUnit report: its root element counts the tests, the failures, the
# tests not run and the disabled ones, and each test not run carries the
# reason. ctest's own SKIP_ reasons (a skip the test reported) count as
# skipped; any other reason (an executable that is missing, say) as failed.
count_ctest() {
  local report rc
  report=$(mktemp)
  ctest --no-tests=error --output-junit "$report" "$@"
  rc=$?
  local root
  root=$(tr '\n' ' ' <"$report" | grep -o '<testsuite[[:space:]][^>]*>' | head -n 1)
  if [ -z "$root" ]; then
    rm -f "$report"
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
  rm -f "$report"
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

# Configures and builds one preset; a build failure counts as a failed test.
build() {
  if ! { cmake --preset "$1" && cmake --build --preset "$1"; }; then
    echo "run_all: build of preset $1 failed" >&2
    failed=$((failed + 1))
    status=1
    return 1
  fi
}

stage_native() {
  echo "== Native (release)"
  build release && count_ctest --preset release
}

# The Windows builds, run under Wine: the unit tests, the check of the
# DLLs each quornel.exe imports, the byte comparison with the Linux build
# (tests/windows/compare.sh) and the whole end-to-end suite with the .exe as
# its command. Wine starts once per stage, in a fresh prefix in a temporary
# directory, with no display; its ANSI code page comes from LANG, and
# ja_JP.UTF-8 makes it Shift-JIS. Needs stage_native's build/release.
stage_windows() {
  local preset=$1 bits=$2
  echo "== Windows $bits-bit ($preset)"
  if ! { cmake --preset "$preset" -DQUORNEL_LINUX_COMMAND="$PWD/build/release/quornel" &&
         cmake --build --preset "$preset"; }; then
    echo "run_all: build of preset $preset failed" >&2
    failed=$((failed + 1))
    status=1
    return 1
  fi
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

  count_ctest --preset "$preset"
  # Wine's own start-up now and then fails to launch a program at all
  # ("ShellExecuteEx failed"); a case that fails is run once more, so only
  # a failure that repeats counts.
  QUORNEL_COMMAND="wine $PWD/build/$preset/quornel.exe" QUORNEL_PLATFORM=windows \
    count_ctest --test-dir build/release/tests --output-on-failure -LE reliability \
    --repeat until-pass:2
  # Why the end-to-end cases that Windows cannot express did not run.
  awk '/: Skipped$/ { getline why; sub(/\r$/, "", why); pending = why }
       /^\[  SKIPPED \] / && pending != "" { print "run_all: skipped under Wine: " $4 ": " pending; pending = "" }' \
    build/release/tests/Testing/Temporary/LastTest.log >&2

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
# variable QUORNEL_FUZZ_SECONDS, 180 by default); any finding fails.
stage_fuzz() {
  echo "== Fuzzing (fuzz)"
  build fuzz && count_ctest --preset fuzz
}

stage_native
stage_bench
stage_windows64
stage_windows32
stage_asan
stage_fuzz

echo "== Summary"
[ "$skipped" -eq 0 ] || echo "($skipped skipped, each with its reason above)"
echo "$passed passed, $failed failed"
exit "$status"
