#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build with the live-server tests, then
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# Runs ctest on a build directory; when a test fails, prints the whole output of every failed
# test again at the end, where a reader of a long log looks first, and fails.
run_ctest() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" && return 0
  local status=$?
  echo "=== The output of each failed test, again ==="
  awk '/^[0-9]+\/[0-9]+ Testing: /{section=""; keep=1}
       keep{section=section $0 "\n"}
       /^Test [A-Za-z ]+\.$/{failed=($0 != "Test Passed." && $0 !~ /Skipped/)}
       / end time: /{if (keep && failed) printf "%s", section; keep=0; failed=0}' \
    "$dir/Testing/Temporary/LastTest.log" 2>/dev/null || true
  return "$status"
}

# The tests are switched on explicitly: a build directory configured for the program alone
# (-DKT_TESTS=OFF) keeps that setting in its cache otherwise.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKT_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
run_ctest build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKT_SANITIZE=ON -DKT_TESTS=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build-asan -LE live
