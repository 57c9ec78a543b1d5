#!/usr/bin/env bash
# The main job: sets everything up (Debian packages, configure, build), then runs a
# command plug-in on the sample floor plan through kshost and writes the result.
#   - with QUARNEX built: exports samples/floor_plan.json to out/floor_plan.dwg and draws
#     out/floor_plan.png (the source) and out/floor_plan.dwg.png (the export read back);
#   - otherwise with MIREL built: mirrors the kitchen, table and chairs about the inner
#     wall, writing out/floor_plan.mirel.json;
#   - otherwise: the test command KSTEST draws a line, writing out/floor_plan.kstest.json.
# The transcript of what the command did goes beside the result (*.transcript.json).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=build/release
kshost=$build/bin/kshost
mkdir -p out
state=out/kshost-state
mkdir -p "$state"

if [ -f "$build/cmd/QUARNEX.so" ]; then
  result=out/floor_plan.dwg
  "$kshost" "$build/cmd/QUARNEX.so" -d samples/floor_plan.json -a "$PWD/$result" \
    -t out/floor_plan.export.transcript.json --state "$state"
  echo "demo: exported samples/floor_plan.json to $result ($(stat -c %s "$result") bytes)"
  # Pictures: the source drawing and the export read back, side by side in out/.
  "$build/bin/ksrender" samples/floor_plan.json out/floor_plan.png
  "$build/bin/ksrender" "$result" out/floor_plan.dwg.png
  echo "demo: pictures out/floor_plan.png (source) and out/floor_plan.dwg.png (the export read back)"
elif [ -f "$build/cmd/MIREL.so" ]; then
  result=out/floor_plan.mirel.json
  "$kshost" "$build/cmd/MIREL.so" -d samples/floor_plan.json -s samples/scripts/mirel_floor_plan.json \
    -o "$result" -t out/floor_plan.mirel.transcript.json --state "$state"
  echo "demo: MIREL mirrored the kitchen, table and chairs of samples/floor_plan.json about x = 910: $result"
else
  result=out/floor_plan.kstest.json
  "$kshost" "$build/cmd/KSTEST.so" -d samples/floor_plan.json -s samples/scripts/kstest_floor_plan.json \
    -o "$result" -t out/floor_plan.kstest.transcript.json --state "$state"
  echo "demo: KSTEST drew a line on samples/floor_plan.json: $result"
fi
