#!/usr/bin/env bash
# The whole suite twice: once normally, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the fuzz targets briefly (clang/libFuzzer); then the
# Windows stage (scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# ctest in build folder $1 with the rest as its arguments, then every skipped test with its
# reason (scripts/skip_report.mjs); with CI set, a skip that CI could have run fails the stage.
run_ctest() {
  local dir=$1 status=0 report=0
  shift
  ctest --test-dir "$dir" --output-junit "$PWD/$dir/ctest-junit.xml" "$@" || status=$?
  node scripts/skip_report.mjs "$dir/ctest-junit.xml" || report=$?
  [ "$status" -eq 0 ] || return "$status"
  return "$report"
}

echo "== normal build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release
run_ctest build/release --output-on-failure --no-tests=error -j"$jobs" -LE 'fuzz'

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON -DKS_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan
run_ctest build/asan --output-on-failure --no-tests=error -j"$jobs" -LE 'fuzz'

echo "== fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKS_FUZZ=ON \
  -DKS_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz --target ks_fuzzers
run_ctest build/fuzz --output-on-failure --no-tests=error -L fuzz

echo "== Windows stage (mingw-w64 builds for i686 and x86_64, PE checks, x86_64 tests under wine64)"
scripts/windows.sh
echo "== all tests passed"
