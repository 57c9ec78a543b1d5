#!/bin/sh
# Two builds side by side in one run: the export pipeline (dwgexport_bench, 10 k, 100 k and
# 1 M elements) and drawing save/load (host_bench, 100 k and 1 M), each size first with the
# BEFORE build, then with the AFTER build. Both runs use the AFTER build's benchmark
# programs; the BEFORE build's host library, DWG library and plug-in are put in their
# place (LD_LIBRARY_PATH, QBENCH_PLUGIN). BEFORE may be a copy of a build's bin/, lib/,
# dwg/, cmd/ and CONFIG/ folders.
#
#   bench/compare.sh /tmp/before build/release [sizes]     (QBENCH_EPS=0.001 for millimetres)
set -eu
before=$(cd "$1" && pwd)
after=$(cd "$2" && pwd)
sizes=${3:-"10000 100000 1000000"}
for size in $sizes; do
  echo "== export $size: before"
  LD_LIBRARY_PATH="$before/lib:$before/dwg" QBENCH_PLUGIN="$before/cmd/QUARNEX.so" \
    "$after/bin/dwgexport_bench" --benchmark_filter="Export/$size/" 2>&1 | grep -E '^Export'
  echo "== export $size: after"
  "$after/bin/dwgexport_bench" --benchmark_filter="Export/$size/" 2>&1 | grep -E '^Export'
done
for what in SaveDrawing LoadDrawing; do
  for size in $sizes; do
    [ "$size" -ge 100000 ] || continue
    echo "== $what $size: before"
    LD_LIBRARY_PATH="$before/lib:$before/dwg" "$after/bin/host_bench" --benchmark_filter="$what/$size/" 2>&1 | grep -E '^BM_'
    echo "== $what $size: after"
    "$after/bin/host_bench" --benchmark_filter="$what/$size/" 2>&1 | grep -E '^BM_'
  done
done
