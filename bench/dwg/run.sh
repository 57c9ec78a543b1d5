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
# clock on a shared machine), peak_bytes_per_entity and bytes_per_entity. First the build
# type and compiler flags of both sides, as their builds were configured; after each size
# that both ran, the ratio of ours to LibreDWG's entities per CPU-second in that same run.
set -euo pipefail
build=${1:-build/release}
out=${OUT_DIR:-${TMPDIR:-/tmp}}
sizes=${SIZES:-10000 100000 1000000}
theirs="$build/bin/libredwg_write_bench"
cache() { sed -n "s/^$2:[A-Z]*=//p" "$1" 2>/dev/null | head -1; }
type=$(cache "$build/CMakeCache.txt" CMAKE_BUILD_TYPE)
upper=$(tr '[:lower:]' '[:upper:]' <<<"$type")
echo "ours: $build, build type ${type:-none}, C++ flags: $(cache "$build/CMakeCache.txt" CMAKE_CXX_FLAGS)" \
     "$(cache "$build/CMakeCache.txt" "CMAKE_CXX_FLAGS_$upper") ($($(cache "$build/CMakeCache.txt" CMAKE_CXX_COMPILER) --version | head -1))"
if [ ! -x "$theirs" ]; then
  echo "libredwg_write_bench skipped: not built (configure with -DKS_LIBREDWG_DIR=<LibreDWG tree built in build/>)"
  theirs=""
else
  dir=$(cache "$build/CMakeCache.txt" KS_LIBREDWG_DIR)
  if [ -f "$dir/build/CMakeCache.txt" ]; then
    t=$(cache "$dir/build/CMakeCache.txt" CMAKE_BUILD_TYPE)
    u=$(tr '[:lower:]' '[:upper:]' <<<"$t")
    echo "LibreDWG: $dir (CMake), build type ${t:-none}, C flags: $(cache "$dir/build/CMakeCache.txt" CMAKE_C_FLAGS)" \
         "$(cache "$dir/build/CMakeCache.txt" "CMAKE_C_FLAGS_$u")"
  elif [ -f "$dir/build/config.log" ] || [ -f "$dir/config.log" ]; then
    log=$([ -f "$dir/build/config.log" ] && echo "$dir/build/config.log" || echo "$dir/config.log")
    echo "LibreDWG: $dir (autotools): $(sed -n 's/^  \$ //p' "$log" | head -1); CFLAGS: $(sed -n "s/^CFLAGS='\(.*\)'$/\1/p" "$log" | head -1)"
  else
    echo "LibreDWG: $dir (how it was configured is not recorded there)"
  fi
  echo "libredwg_write_bench: built with $(cache "$build/CMakeCache.txt" CMAKE_C_FLAGS) $(cache "$build/CMakeCache.txt" "CMAKE_C_FLAGS_$upper")"
fi
rate() { sed -n 's/.*"entities_per_cpu_s": \([0-9.]*\).*/\1/p' <<<"$1"; }
for n in $sizes; do
  if [ -n "${BEFORE:-}" ]; then
    printf 'before: '
    "$BEFORE/bin/dwg_write_bench" "$n" "$out/dwg_write_bench_before_$n.dwg"
    rm -f "$out/dwg_write_bench_before_$n.dwg"
  fi
  ours_line=$("$build/bin/dwg_write_bench" "$n" "$out/dwg_write_bench_$n.dwg")
  echo "$ours_line"
  if [ -n "$theirs" ] && [ "$n" -gt "${THEIRS_MAX:-100000}" ]; then
    echo "libredwg_write_bench $n skipped: above THEIRS_MAX=${THEIRS_MAX:-100000}"
  elif [ -n "$theirs" ]; then
    theirs_line=$("$theirs" "$n" "$out/libredwg_write_bench_$n.dwg")
    echo "$theirs_line"
    rm -f "$out/libredwg_write_bench_$n.dwg"
    awk -v n="$n" -v a="$(rate "$ours_line")" -v b="$(rate "$theirs_line")" \
      'BEGIN { if (a > 0 && b > 0) printf "ratio at %d: ours %.0f / LibreDWG %.0f entities per CPU-second = %.2fx\n", n, a, b, a / b }'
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
