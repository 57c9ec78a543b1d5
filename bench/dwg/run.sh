#!/usr/bin/env bash
# Runs the write benchmark at 10 thousand, 100 thousand and 1 million entities, each in a
# process of its own, side by side with LibreDWG's write phase on the same mix when the
# build has libredwg_write_bench (configured with -DKS_LIBREDWG_DIR=...), and with an
# earlier build of ours when BEFORE names its build folder; then the read benchmark on the
# 1-million-entity file and on the largest R13/R14 drawing of other programs in
# $KS_FOREIGN_DWG_DIR (when set).
# Usage: bench/dwg/run.sh [BUILD_DIR]   (default build/release)
#   OUT_DIR   where the drawings go (default $TMPDIR or /tmp; /dev/shm leaves the disk out)
#   BEFORE    build folder of an earlier version of ours, run first at each size
#   SIZES     entity counts (default "10000 100000 1000000")
#   THEIRS_MAX  largest count for LibreDWG (default 100000): building its drawing through
#             its API grows with the square of the count (100 k: about 5 s of processor
#             time, 1 M: several minutes); only its write phase is timed.
# One JSON line per run; compare entities_per_cpu_s (processor time: steadier than the
# clock on a shared machine), peak_bytes_per_entity and bytes_per_entity.
set -euo pipefail
build=${1:-build/release}
out=${OUT_DIR:-${TMPDIR:-/tmp}}
sizes=${SIZES:-10000 100000 1000000}
theirs="$build/bin/libredwg_write_bench"
if [ ! -x "$theirs" ]; then
  echo "libredwg_write_bench skipped: not built (configure with -DKS_LIBREDWG_DIR=<LibreDWG tree built in build/>)"
  theirs=""
fi
for n in $sizes; do
  if [ -n "${BEFORE:-}" ]; then
    printf 'before: '
    "$BEFORE/bin/dwg_write_bench" "$n" "$out/dwg_write_bench_before_$n.dwg"
    rm -f "$out/dwg_write_bench_before_$n.dwg"
  fi
  "$build/bin/dwg_write_bench" "$n" "$out/dwg_write_bench_$n.dwg"
  if [ -n "$theirs" ] && [ "$n" -gt "${THEIRS_MAX:-100000}" ]; then
    echo "libredwg_write_bench $n skipped: above THEIRS_MAX=${THEIRS_MAX:-100000}"
  elif [ -n "$theirs" ]; then
    "$theirs" "$n" "$out/libredwg_write_bench_$n.dwg"
    rm -f "$out/libredwg_write_bench_$n.dwg"
  fi
done
largest_ours=$(for n in $sizes; do echo "$n"; done | sort -n | tail -1)
"$build/bin/dwg_read_bench" "$out/dwg_write_bench_$largest_ours.dwg"
for n in $sizes; do rm -f "$out/dwg_write_bench_$n.dwg"; done
if [ -n "${KS_FOREIGN_DWG_DIR:-}" ] && [ -d "$KS_FOREIGN_DWG_DIR" ]; then
  largest=$(find "$KS_FOREIGN_DWG_DIR" -iname '*.dwg' -type f -printf '%s %p\n' | sort -rn |
    while read -r _ f; do case $(head -c 6 "$f") in AC1012|AC1014) echo "$f"; break;; esac; done)
  [ -n "$largest" ] && "$build/bin/dwg_read_bench" "$largest"
else
  echo "no drawings of other programs to read (KS_FOREIGN_DWG_DIR unset)"
fi
