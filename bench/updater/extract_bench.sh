#!/usr/bin/env bash
# Extraction of a ~50 MB LZH archive: our layer (lha_extract), the same with its progress report
# feeding a percent line (lha_extract --progress), and Debian's lhasa command.
# usage: bench/updater/extract_bench.sh [BUILD_DIR] [RUNS]
# The archive is made once (with jlha, -lh5-) in BUILD_DIR/bench-data from generated text and
# random bytes; each command then extracts it into a fresh folder, RUNS times in turn, and the
# median wall times and their ratio are printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-7}
data="$build/bench-data"
ours="$build/bin/lha_extract"
[ -x "$ours" ] || { echo "build $ours first (cmake --build $build --target lha_extract)" >&2; exit 1; }
mkdir -p "$data"
if [ ! -f "$data/big.lzh" ]; then
  python3 - "$data" <<'PY'
import random, sys
random.seed(11)
words = ("ORVEL layer arc circle line text export module update plug-in drawing element group "
         "dimension 0.125 1024 x y z").split()
with open(sys.argv[1] + "/text.txt", "w") as f:
    n = 0
    while n < 80_000_000:
        line = " ".join(random.choice(words) for _ in range(14)) + "\n"
        f.write(line)
        n += len(line)
with open(sys.argv[1] + "/random.bin", "wb") as f:
    f.write(random.randbytes(36_000_000))
PY
  (cd "$data" && jlha a big.lzh text.txt random.bin >/dev/null && rm -f text.txt random.bin)
fi
ls -l "$data/big.lzh"
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
: > "$data/ours.times"; : > "$data/progress.times"; : > "$data/lhasa.times"
for i in $(seq "$runs"); do
  rm -rf "$data/out" && mkdir "$data/out"
  t0=$(now); "$ours" "$data/big.lzh" "$data/out"; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}' >> "$data/ours.times"
  rm -rf "$data/out" && mkdir "$data/out"
  t0=$(now); "$ours" "$data/big.lzh" "$data/out" --progress 2>/dev/null; t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}' >> "$data/progress.times"
  rm -rf "$data/out" && mkdir "$data/out"
  t0=$(now); (cd "$data/out" && lhasa -eq ../big.lzh); t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}' >> "$data/lhasa.times"
done
rm -rf "$data/out"
a=$(median < "$data/ours.times"); p=$(median < "$data/progress.times"); b=$(median < "$data/lhasa.times")
echo "median seconds over $runs runs: ours $a, ours with progress $p, lhasa $b, ratio ours/lhasa $(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a / b}')"
