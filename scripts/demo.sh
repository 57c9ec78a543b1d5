#!/usr/bin/env bash
# The main job: sets everything up (Debian packages, configure, build), then runs a
# QUARNEX export on the sample floor plan through kshost:
#   exports samples/floor_plan.json with the QUARNEX plug-in to out/floor_plan.dwg and draws
#   out/floor_plan.png (the source) and out/floor_plan.dwg.png (the export read back); the demo
#   fails when the plug-in was not built or the export did not write the file.
# The transcript of what the command did goes beside the result (*.transcript.json).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=build/release
kshost=$build/bin/kshost
mkdir -p out
state=out/kshost-state
mkdir -p "$state"

plugin=$build/cmd/QUARNEX.so
if [ ! -f "$plugin" ]; then
  echo "demo: the export plug-in $plugin was not built" >&2
  exit 1
fi
result=out/floor_plan.dwg
rm -f "$result"
"$kshost" "$plugin" -d samples/floor_plan.json -a "$PWD/$result" \
  -t out/floor_plan.export.transcript.json --state "$state"
if [ ! -s "$result" ]; then
  echo "demo: the export wrote no $result (see out/floor_plan.export.transcript.json)" >&2
  exit 1
fi
echo "demo: exported samples/floor_plan.json to $result ($(stat -c %s "$result") bytes)"
# Pictures: the source drawing and the export read back, side by side in out/.
"$build/bin/ksrender" samples/floor_plan.json out/floor_plan.png
"$build/bin/ksrender" "$result" out/floor_plan.dwg.png
echo "demo: pictures out/floor_plan.png (source) and out/floor_plan.dwg.png (the export read back)"
