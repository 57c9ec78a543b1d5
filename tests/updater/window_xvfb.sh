#!/usr/bin/env bash
# The window front end under Xvfb: the sample update with real FLTK windows, answered from the
# sample script. Each dialog is captured (xwd, then PNG) into OUTPUT_DIR and kept there; the
# test fails when a window does not come up, shows other texts, or draws nothing. While the
# update runs, the window shows a progress bar (after the confirmation dialog has gone) that
# reaches 100% before the final message.
# usage: window_xvfb.sh SETUP_BINARY SOURCE_DIR OUTPUT_DIR
set -euo pipefail
setup=$1 src=$2 out=$3
rm -rf "$out" && mkdir -p "$out/shots"
cp -r "$src/samples/update/drive-c" "$out/drive-c"
fail() { echo "window_xvfb: $*" >&2; cat "$out/transcript.txt" >&2 || true; exit 1; }
KS_DRIVES="C=$out/drive-c" timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" \
  "$setup" --window --source "$src/samples/update/package" --script "$src/samples/update/answers.txt" \
  --step-delay 0.4 --shots "$out/shots" --transcript "$out/transcript.txt" || fail "setup failed ($?)"
# The texts as the widgets hold them.
for text in 'dialog 132 "アップデート" open' '- static "ｲﾝｽﾄｰﾙを開始します。\r\n下記の注意項目を確認して下さい。"' \
            '1 button "開始"' '1002 list "" sel -1 of 1 ["[-c-]"]' '1005 edit "C:\\ORVEL\\"' '1006 static "C:\\ORVEL\\"' \
            '1 button "更新"' 'msgbox "確認" "システムは正常に更新されました。" [OK]' '1007 picture NOTES.BMP 32x32' \
            'progress 0%' 'progress 100%'; do
  grep -qF -- "$text" "$out/transcript.txt" || fail "not shown: $text"
done
# In order: the confirmation closed, the bar from 0 to 100, then the final message.
order=$(grep -n -e '^dialog 133 closed' -e '^progress 0%' -e '^progress 100%' -e '^msgbox "確認"' "$out/transcript.txt" | cut -d: -f2- | tr '\n' '|')
[ "$order" = 'dialog 133 closed 1|progress 0%|progress 100%|msgbox "確認" "システムは正常に更新されました。" [OK]|' ] ||
  fail "progress out of order: $order"
grep -q 'version 5.5' "$out/drive-c/ORVEL/cmd/MIREL.DLL" || fail "the window run did not update"
! grep -q '^layout: ' "$out/transcript.txt" || fail "a label is wider than its control"
shots=0
for f in "$out"/shots/*.xwd; do
  [ -e "$f" ] || fail "no screenshot taken"
  png="${f%.xwd}.png"
  convert "xwd:$f" "$png" || fail "cannot convert $f"
  # A dialog over the background has many colours; a blank or black screen has one.
  colours=$(identify -format '%k' "$png")
  [ "$colours" -gt 20 ] || fail "$png shows $colours colours only"
  shots=$((shots + 1))
done
[ "$shots" -eq 5 ] || fail "expected 5 screenshots (3 dialogs, the progress bar, 1 message box), got $shots"
echo "window_xvfb: 1 passed, 0 failed (screenshots in $out/shots)"
