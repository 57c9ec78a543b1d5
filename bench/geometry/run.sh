#!/usr/bin/env bash
# Geometry benchmarks: throughput (Google Benchmark, one core) and accuracy against a
# 256-bit MPFR reference. Usage: bench/geometry/run.sh [cases per family, default 2000]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${KS_BENCH_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target geometry_throughput geometry_accuracy
echo "== throughput (items_per_second = calls per second of CPU time)"
"$build/bin/geometry_throughput" --benchmark_min_time=0.5
echo "== accuracy"
"$build/bin/geometry_accuracy" "${1:-2000}"
