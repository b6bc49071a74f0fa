#!/usr/bin/env bash
# Builds Quornel and runs every test suite, then prints one summary line
# "N passed, N failed" over all of them. Each stage is a ctest run in its
# own build tree; a stage whose tools are missing fails rather than being
# skipped in silence.
set -u
cd "$(dirname "$0")/.."
bash tools/deps.sh test || exit 1
bash tools/deps-windows.sh || exit 1

passed=0
failed=0
skipped=0
status=0

# Runs ctest with the given arguments and adds its counts to the totals.
count_ctest() {
  local log
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    rm -f "$log"
    echo "run_all: no ctest summary from: ctest $*" >&2
    failed=$((failed + 1))
    status=1
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  # ctest counts a skipped test as passed; here it counts as skipped.
  local skips
  skips=$(grep -c -E '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log")
  passed=$((passed + total - bad - skips))
  failed=$((failed + bad))
  skipped=$((skipped + skips))
  rm -f "$log"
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
    count_ctest --test-dir "build/$preset/tests/windows" -LE compare  # what needs no Wine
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
  build bench && count_ctest --test-dir build/bench/bench --output-on-failure
}

# Every unit and end-to-end test again, under AddressSanitizer and
# UndefinedBehaviorSanitizer: any report fails its test.
stage_asan() {
  build asan && count_ctest --preset asan
}

# The seed corpus once, then the fuzzer for a bounded time (the cache
# variable QUORNEL_FUZZ_SECONDS, 180 by default); any finding fails.
stage_fuzz() {
  build fuzz && count_ctest --preset fuzz
}

stage_native
stage_bench
stage_windows64
stage_windows32
stage_asan
stage_fuzz

[ "$skipped" -eq 0 ] || echo "($skipped skipped, each with its reason above)"
echo "$passed passed, $failed failed"
exit "$status"
