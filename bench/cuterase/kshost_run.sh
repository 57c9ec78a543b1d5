#!/bin/sh
# TESSIL and MIREL through kshost on a large drawing, as a user runs them (load, command,
# save, transcript), with an empty command (KSTEST with no events) on the same drawing;
# each run's wall and CPU time and peak resident memory from /usr/bin/time. With two
# builds, each run goes first with BEFORE's host library and plug-ins, then with AFTER's.
#
#   bench/cuterase/kshost_run.sh AFTER [BEFORE] [elements]     (default 200000)
#
# A build here is a folder with bin/ (kshost, editing_drawing), lib/ and cmd/ (TESSIL.so,
# MIREL.so, KSTEST.so), for instance build/release or a copy of those folders.
set -eu
after=$(cd "$1" && pwd)
before=""
[ $# -ge 2 ] && [ -n "$2" ] && before=$(cd "$2" && pwd)
n=${3:-200000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$after/bin/editing_drawing" "$n" "$work"
echo "drawing: $n elements, $(wc -c < "$work/drawing.json") bytes"
run() {  # label build command script
  label=$1 build=$2 cmd=$3 script=$4
  rm -rf "$work/state" "$work/out.json" "$work/transcript.json" "$work/$label.out" "$work/$label.transcript"
  set -- "$build/cmd/$cmd.so" -d "$work/drawing.json" -o "$work/out.json" -t "$work/transcript.json" --state "$work/state"
  [ -n "$script" ] && set -- "$@" -s "$work/$script"
  if ! LD_LIBRARY_PATH="$build/lib" /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$build/bin/kshost" "$@" \
      > "$work/stdout" 2> "$work/stderr"; then
    echo "$label $cmd: kshost failed:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  read -r wall user sys rss < "$work/time"
  printf '%-7s %-7s wall %6.2f s  cpu %6.2f s  peak %5d MB  out.json %d lines, transcript %d lines\n' \
    "$label" "$cmd" "$wall" "$(awk "BEGIN{print $user + $sys}")" "$((rss / 1024))" \
    "$(wc -l < "$work/out.json")" "$(wc -l < "$work/transcript.json")"
  # The module handle (an address) differs from run to run.
  sed 's/"module":[0-9]*/"module":M/' "$work/transcript.json" > "$work/$label.transcript"
  mv "$work/out.json" "$work/$label.out"
  return 0
}
values() {  # the two drawings hold the same values (a number may be written another way)
  node -e 'const fs = require("fs"); const t = (f) => JSON.stringify(JSON.parse(fs.readFileSync(f, "utf8")));
    process.exit(t(process.argv[1]) === t(process.argv[2]) ? 0 : 1)' "$work/before.out" "$work/after.out" 2>/dev/null
}
same() {  # the two builds wrote the same drawing and the same transcript
  if cmp -s "$work/before.out" "$work/after.out" && cmp -s "$work/before.transcript" "$work/after.transcript"; then
    echo "        $1: drawing and transcript identical"
  elif cmp -s "$work/before.transcript" "$work/after.transcript" && values; then
    echo "        $1: transcript identical, drawing the same values (numbers written differently)"
  else
    echo "        $1: the drawing or the transcript differs between the builds" >&2
    exit 1
  fi
}
for c in "KSTEST:" "TESSIL:tessil.json" "MIREL:mirel.json"; do
  cmd=${c%%:*} script=${c#*:}
  if [ -n "$before" ]; then run before "$before" "$cmd" "$script"; fi
  run after "$after" "$cmd" "$script"
  if [ -n "$before" ]; then same "$cmd"; fi
done
