#!/usr/bin/env bash
# The sample update of the README, in script mode: setup updates a copy of the sample
# installation from the sample package and says so.
# usage: sample_run.sh SETUP_BINARY SOURCE_DIR OUTPUT_DIR
set -euo pipefail
setup=$1 src=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
cp -r "$src/samples/update/drive-c" "$out/drive-c"
KS_DRIVES="C=$out/drive-c" "$setup" --source "$src/samples/update/package" \
  --script "$src/samples/update/answers.txt" --transcript "$out/transcript.txt"
fail() { echo "sample_run: $*" >&2; cat "$out/transcript.txt" >&2; exit 1; }
grep -qF 'msgbox "確認" "システムは正常に更新されました。" [OK]' "$out/transcript.txt" || fail "no success message"
grep -qF '1006 edit "ORVEL V5.5 L01 への更新を行います。\r\n更新の前に ORVEL を終了してください。' "$out/transcript.txt" \
  || fail "notes not shown with their line breaks"
inst="$out/drive-c/ORVEL"
grep -q 'version 5.5' "$inst/cmd/MIREL.DLL" || fail "MIREL.DLL not replaced"
grep -q 'version 5.5' "$inst/cmd/TESSIL.DLL" || fail "TESSIL.DLL not added"
# ST "ORVEL STANDARD 2006" holds the second system name: START2.
grep -q 'CODE=2' "$inst/bin/EDITION.INI" || fail "START2 not extracted"
grep -q 'updated for V5.5' "$inst/help/orvel.hlp" || fail "help file not copied over the old one"
[ -f "$inst/cmd/説明.TXT" ] || fail "the Shift-JIS member name does not land as its UTF-8 name"
echo "sample_run: 1 passed, 0 failed"
