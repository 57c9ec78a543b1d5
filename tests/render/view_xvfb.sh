#!/usr/bin/env bash
# The drawing view in a real window under Xvfb, driven by real X input (xdotool): the
# floor plan comes up, the wheel zooms in about the cursor, a middle-button drag pans,
# 'f' fits the sheet again, a left click reports its drawing coordinates, Esc closes.
# Screenshots (PNG) stay in OUTPUT_DIR; a blank shot, or one unchanged after a zoom or a
# pan, fails the test.
# usage: view_xvfb.sh KSVIEW DRAWING OUTPUT_DIR
set -euo pipefail
ksview=$1 drawing=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
cat > "$out/run.sh" <<'RUN'
#!/usr/bin/env bash
set -euo pipefail
ksview=$1 drawing=$2 out=$3
fail() { echo "view_xvfb: $*" >&2; exit 1; }
"$ksview" "$drawing" > "$out/ksview.out" 2> "$out/ksview.err" &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name "ksview" | head -1) || fail "the window did not come up"
sleep 1
shot() {
  # The drawing only: the status line below it shows the cursor.
  xwd -root -silent > "$out/$1.xwd"
  convert "xwd:$out/$1.xwd" -crop 1000x720+0+0 +repage "$out/$1.png"
  rm -f "$out/$1.xwd"
  colours=$(identify -format '%k' "$out/$1.png")
  [ "$colours" -gt 4 ] || fail "$1.png shows $colours colours only"
}
# Takes shot b until it differs from shot a: the window redraws in its own time (slowly in
# a sanitizer build on a busy machine), so a fixed wait would fail a view that works.
differs() { # a b
  local d
  for _ in $(seq 1 40); do
    shot "$2"
    d=$(compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 || true)
    [ "${d%% *}" -gt 500 ] && return 0
    sleep 0.25
  done
  fail "$2.png is $1.png again ($d pixels differ)"
}
xdotool windowmove "$win" 0 0
sleep 0.5
shot 1-fit
# The wheel zooms about the cursor, placed on the kitchen.
xdotool mousemove --window "$win" 700 300
for _ in 1 2 3; do xdotool click 4; sleep 0.2; done
differs 1-fit 2-zoomed
# A middle-button drag pans the view.
xdotool mousedown 2; xdotool mousemove --window "$win" 500 400; xdotool mouseup 2
differs 2-zoomed 3-panned
# 'f' shows the whole sheet again: the first picture.
xdotool windowfocus "$win"; xdotool key f
for _ in $(seq 1 40); do
  shot 4-fit-again
  d=$(compare -metric AE "$out/1-fit.png" "$out/4-fit-again.png" null: 2>&1 || true)
  [ "${d%% *}" -lt 200 ] && break
  sleep 0.25
done
[ "${d%% *}" -lt 200 ] || fail "fit after zoom and pan differs from the first fit ($d pixels)"
# A left click is reported in drawing coordinates: the centre of the fitted sheet is the origin.
xdotool mousemove --window "$win" 500 360 click 1
sleep 0.5
grep -q '^click ' "$out/ksview.out" || fail "the click was not reported"
read -r _ cx cy < <(grep '^click ' "$out/ksview.out" | tail -1)
awk -v x="$cx" -v y="$cy" 'BEGIN { exit !(x > -100 && x < 100 && y > -100 && y < 100) }' ||
  fail "click at the window's centre reported at ($cx, $cy), not near the origin"
xdotool windowfocus "$win"; xdotool key Escape
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "Esc did not close the window"; fi
wait "$pid" || fail "ksview exited with $?"
echo "view_xvfb: 1 passed, 0 failed (screenshots in $out)"
RUN
chmod +x "$out/run.sh"
status=1
for attempt in 1 2; do
  status=0
  timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$out/run.sh" "$ksview" "$drawing" "$out" || status=$?
  [ -s "$out/1-fit.png" ] && break
  sleep 2
done
exit "$status"
