#!/usr/bin/env bash
# Builds Quornel and runs every test suite, then prints one summary line
# "N passed, N failed" over all of them. Each stage is a ctest run in its
# own build tree; a stage whose tools are missing fails rather than being
# skipped in silence.
set -u
cd "$(dirname "$0")/.."
bash tools/deps.sh test || exit 1

passed=0
failed=0
status=0

# Runs ctest with the given arguments and adds its counts to the totals.
count_ctest() {
  local log
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$line" ]; then
    echo "run_all: no ctest summary from: ctest $*" >&2
    failed=$((failed + 1))
    status=1
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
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
stage_asan
stage_fuzz

echo "$passed passed, $failed failed"
exit "$status"
