#!/usr/bin/env bash
# Runs the write benchmark at 10 thousand, 100 thousand and 1 million entities, each in a
# process of its own, then the read benchmark on the 1-million-entity file and on the
# largest R13/R14 drawing of other programs in $KS_FOREIGN_DWG_DIR (when set).
# Usage: bench/dwg/run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
build=${1:-build/release}
tmp=${TMPDIR:-/tmp}
for n in 10000 100000 1000000; do
  "$build/bin/dwg_write_bench" "$n" "$tmp/dwg_write_bench_$n.dwg"
done
"$build/bin/dwg_read_bench" "$tmp/dwg_write_bench_1000000.dwg"
for n in 10000 100000 1000000; do rm -f "$tmp/dwg_write_bench_$n.dwg"; done
if [ -n "${KS_FOREIGN_DWG_DIR:-}" ] && [ -d "$KS_FOREIGN_DWG_DIR" ]; then
  largest=$(find "$KS_FOREIGN_DWG_DIR" -iname '*.dwg' -type f -printf '%s %p\n' | sort -rn |
    while read -r _ f; do case $(head -c 6 "$f") in AC1012|AC1014) echo "$f"; break;; esac; done)
  [ -n "$largest" ] && "$build/bin/dwg_read_bench" "$largest"
else
  echo "no drawings of other programs to read (KS_FOREIGN_DWG_DIR unset)"
fi
