#!/usr/bin/env bash
# QUARNEX's dialogs in real FLTK windows under Xvfb: kshost --window runs the command on a
# small drawing, the windows answer themselves from the script (save dialog, main settings,
# colour dialog with a refused entry and its message box, line-type and line-end dialogs, the
# question to rename a layer whose name DWG does not allow), in Japanese and in English.
# Every window is captured (xwd, then PNG) and kept in OUTPUT_DIR/shots; the test fails
# when a window does not come up, shows other texts, or draws nothing.
# usage: window_xvfb.sh KSHOST PLUGIN TEMPLATE READERS_DIR OUTPUT_DIR
set -euo pipefail
kshost=$1 plugin=$2 template=$3 readers=$4 out=$5
rm -rf "$out" && mkdir -p "$out/shots" "$out/install/bin" "$out/install/CONFIG" "$out/install/TEMP" "$out/state" "$out/dwg"
cp "$kshost" "$out/install/bin/kshost"
cp "$template" "$out/install/CONFIG/ACAD.DWG"
printf '{"SYSTEM": {"ZUMENDIR": "%s/dwg/"}}' "$out" > "$out/state/system.json"
cat > "$out/plan.json" <<'JSON'
{"format": "orvel-drawing", "version": 1, "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
 "layers": [{"number": 2, "name": "壁"}],
 "elements": [{"type": "line", "layer": 2, "color": 1, "p1": [10, 20], "p2": [30, 40]},
              {"type": "text", "text": "日本", "base_code": 1, "height": 10, "width": 0.5, "base_point": [5, 5]}]}
JSON
cat > "$out/script.json" <<'JSON'
{"language": "ja", "events": [], "dialogs": [
  "dialog SAVEDWGDLG click 1230",
  "dialog DIALOGBOX_2 click 1000",
  "dialog DIALOGBOX21 type 1040 300",
  "dialog DIALOGBOX21 click 1",
  "msgbox ok",
  "dialog DIALOGBOX21 select 1037 200",
  "dialog DIALOGBOX21 type 1040 3",
  "dialog DIALOGBOX21 click 1",
  "dialog DIALOGBOX_2 click 1001",
  "dialog DIALOGBOX22 click 2",
  "dialog DIALOGBOX_2 click 1003",
  "dialog DIALOGBOX24 select 1036 黒丸",
  "dialog DIALOGBOX24 click 2",
  "dialog DIALOGBOX_2 click 2",
  "dialog SAVEDWGDLG type 1152 plan",
  "dialog SAVEDWGDLG click 1",
  "msgbox ok"]}
JSON
fail() { echo "window_xvfb: $*" >&2; cat "$out/transcript.json" >&2 || true; exit 1; }
# xvfb-run -a can lose the race for a display number to another X server starting at the
# same moment; then kshost never ran (no transcript) and the run is tried once more.
status=1
for attempt in 1 2; do
  status=0
  (cd "$out" && timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" ./install/bin/kshost "$plugin" -d plan.json \
    -s script.json --state state --install install -t transcript.json --window --step-delay 0.5 --shots shots \
    2> kshost.err) || status=$?
  [ -s "$out/transcript.json" ] && break
  sleep 2
done
[ "$status" -eq 0 ] || fail "kshost failed ($status): $(cat "$out/kshost.err")"
! grep -q "does not fit" "$out/transcript.json" || fail "the script did not fit the windows"
for text in 'dialog SAVEDWGDLG \"ファイル名をつけて保存\" open' 'dialog DIALOGBOX_2 \"設定\" open' \
            '1107 radio \"個別要素\" unchecked' 'dialog DIALOGBOX21 \"色の設定\" open' \
            'The No.4 combobox input error' 'dialog DIALOGBOX22 \"線種の設定\" open' \
            'dialog DIALOGBOX24 \"線端種設定\" open' '1021 edit \"2.0000        \"' '1071 static \"矢印長さ\" hidden' \
            'dialog SAVEDWGDLG closed 1'; do
  grep -qF -- "$text" "$out/transcript.json" || fail "not shown: $text"
done
[ -s "$out/dwg/plan.dwg" ] || fail "no DWG written"
report=$(node "$readers/read-libredwg.mjs" "$out/dwg/plan.dwg" 2>/dev/null | grep '^{')
echo "$report" | grep -q '"ok":true' || fail "LibreDWG does not read the file: $report"
shots=0
for f in "$out"/shots/*.xwd; do
  [ -e "$f" ] || fail "no screenshot taken"
  png="${f%.xwd}.png"
  convert "xwd:$f" -crop 800x600+0+0 +repage "$png" || fail "cannot convert $f"
  rm -f "$f"
  # A dialog has many colours (texts, frames, swatches); a blank or black screen has one.
  colours=$(identify -format '%k' "$png")
  [ "$colours" -gt 20 ] || fail "$png shows $colours colours only"
  shots=$((shots + 1))
done
[ "$shots" -eq 17 ] || fail "expected 17 screenshots (one per scripted step), got $shots"
! grep -q '"layout: ' "$out/transcript.json" || fail "a label is wider than its control"

# The same dialogs in English (the system's message boxes too), kept in shots-en.
mkdir -p "$out/en/shots-en" "$out/en/dwg"
sed -e 's/"language": "ja"/"language": "en"/; s/黒丸/Dot/' "$out/script.json" > "$out/en/script.json"
cp -r "$out/install" "$out/en/install"
mkdir -p "$out/en/state"
printf '{"SYSTEM": {"ZUMENDIR": "%s/en/dwg/"}}' "$out" > "$out/en/state/system.json"
cp "$out/plan.json" "$out/en/plan.json"
status=0
(cd "$out/en" && timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" ./install/bin/kshost "$plugin" -d plan.json \
  -s script.json --state state --install install -t transcript.json --window --step-delay 0.3 --shots shots-en \
  2> kshost.err) || status=$?
[ "$status" -eq 0 ] || fail "kshost in English failed ($status): $(cat "$out/en/kshost.err")"
! grep -q "does not fit" "$out/en/transcript.json" || fail "the script did not fit the English windows"
# The templates are sized for the Japanese texts; the English ones must still fit.
! grep -q '"layout: ' "$out/en/transcript.json" || fail "an English label is wider than its control: \
$(grep -o '"layout: [^"]*' "$out/en/transcript.json")"
grep -qF '1107 radio \"Individual Entity\"' "$out/en/transcript.json" || fail "English texts not shown"
en=0
for f in "$out"/en/shots-en/*.xwd; do
  [ -e "$f" ] || fail "no English screenshot taken"
  convert "xwd:$f" -crop 800x600+0+0 +repage "${f%.xwd}.png" || fail "cannot convert $f"
  rm -f "$f"
  en=$((en + 1))
done
[ "$en" -eq 17 ] || fail "expected 17 English screenshots, got $en"
echo "window_xvfb: 1 passed, 0 failed (screenshots in $out/shots and $out/en/shots-en)"
