#!/usr/bin/env bash
# Runs the write benchmark at 10 thousand, 100 thousand and 1 million entities, each in a
# process of its own. Usage: bench/dwg/run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
build=${1:-build/release}
for n in 10000 100000 1000000; do
  "$build/bin/dwg_write_bench" "$n" "${TMPDIR:-/tmp}/dwg_write_bench_$n.dwg"
  rm -f "${TMPDIR:-/tmp}/dwg_write_bench_$n.dwg"
done
