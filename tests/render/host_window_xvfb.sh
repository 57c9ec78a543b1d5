#!/usr/bin/env bash
# The host's main window under Xvfb, driven by real X input (xdotool): MIREL mirrors the
# door about the wall line with a window selection (left drag) and a picked axis (left
# click), a right click ends it; TESSIL, its rectangle mode chosen from the window's
# command menu, cuts a corner off with a rectangle of two clicks (the rubber band follows
# the mouse), Enter answers its question, a right click ends it.
# Each run must end in the same drawing (-o) as the scripted run of the same events, and
# in a different drawing from the one it started with. Screenshots (PNG) stay in
# OUTPUT_DIR; a blank shot, or one unchanged after a step, fails the test.
# usage: host_window_xvfb.sh KSHOST CMD_DIR DRAWING OUTPUT_DIR
set -euo pipefail
kshost=$1 cmd=$2 drawing=$3 out=$4
rm -rf "$out" && mkdir -p "$out"
cat > "$out/run.sh" <<'RUN'
#!/usr/bin/env bash
set -euo pipefail
kshost=$1 cmd=$2 drawing=$3 out=$4
fail() { echo "host_window_xvfb: $*" >&2; exit 1; }
shot() { # name [previous]: the window (prompt, drawing, status); not blank, changed since previous
  xwd -root -silent > "$out/$1.xwd"
  convert "xwd:$out/$1.xwd" -crop 1000x748+0+0 +repage "$out/$1.png"
  rm -f "$out/$1.xwd"
  colours=$(identify -format '%k' "$out/$1.png")
  [ "$colours" -gt 4 ] || fail "$1.png shows $colours colours only"
  if [ $# -gt 1 ]; then
    # The drawing area only: the status line changes with every cursor move.
    convert "$out/$2.png" -crop 1000x700+0+24 +repage "$out/a.png"
    convert "$out/$1.png" -crop 1000x700+0+24 +repage "$out/b.png"
    d=$(compare -metric AE "$out/a.png" "$out/b.png" null: 2>&1 || true)
    rm -f "$out/a.png" "$out/b.png"
    [[ "${d%% *}" =~ ^[0-9]+$ ]] && [ "${d%% *}" -gt 20 ] || fail "$1.png shows the same drawing as $2.png ($d pixels differ)"
  fi
}
# Starts kshost with the window; sets win and the drawing → pixel mapping.
start() { # plugin tag
  "$kshost" "$cmd/$1.so" --window -d "$drawing" -o "$out/$2.window.json" -t "$out/$2.window.transcript.json" \
    --state "$out/$2.window-state" > "$out/$2.out" 2> "$out/$2.err" &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "^kshost " | head -1) || fail "$2: no window"
  xdotool windowmove "$win" 0 0
  for _ in $(seq 1 50); do grep -q '^kshost: view ' "$out/$2.out" && break; sleep 0.1; done
  read -r _ _ x0 y0 x1 y1 _ < <(grep '^kshost: view ' "$out/$2.out") || fail "$2: the view was not told"
  sleep 0.5
}
px() { awk -v x="$1" -v a="$x0" -v b="$x1" 'BEGIN { printf "%d", (x - a) / (b - a) * 1000 }'; }
py() { awk -v y="$1" -v a="$y0" -v b="$y1" 'BEGIN { printf "%d", 24 + (b - y) / (b - a) * 700 }'; }
to() { xdotool mousemove --window "$win" "$(px "$1")" "$(py "$2")"; sleep 0.3; }
finish() { # tag: kshost ends by itself with 0
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "$1: the command did not end"; fi
  wait "$pid" || fail "$1: kshost exited with $? ($(cat "$out/$1.err"))"
}
same_as_script() { # plugin tag script.json
  "$kshost" "$cmd/$1.so" -d "$drawing" -s "$3" -o "$out/$2.script.json" -t "$out/$2.script.transcript.json" \
    --state "$out/$2.script-state" 2> "$out/$2.script.err" || fail "$2: the scripted run failed"
  cmp -s "$out/$2.window.json" "$out/$2.script.json" || fail "$2: the window's drawing differs from the scripted run's"
  ! cmp -s <(python3 -m json.tool --sort-keys "$drawing") <(python3 -m json.tool --sort-keys "$out/$2.window.json") ||
    fail "$2: the drawing did not change"
}

# MIREL: a window selection crossing the door leaf and its swing, the axis picked on wall5
# (x = 910), a right click to end.
start MIREL mirel
shot mirel-0-start
to 300 300; xdotool mousedown 1; to 500 -200; to 700 -600
shot mirel-1-dragging mirel-0-start
xdotool mouseup 1; sleep 0.5
shot mirel-2-selected mirel-0-start
to 910 -2000; xdotool click 1; sleep 0.8
shot mirel-3-mirrored mirel-0-start
xdotool click 3
finish mirel
cat > "$out/mirel.script.events.json" <<'EOF2'
{"language": "ja", "events": [{"select": ["door_leaf", "door_swing"], "frame_mode": 1}, {"pick": "wall5"},
                              {"select": "cancel"}]}
EOF2
same_as_script MIREL mirel "$out/mirel.script.events.json"

# TESSIL: the rectangle mode chosen from the window's command menu (its first entry), then
# the rectangle from (3500, -2800) to (5200, -4300) cuts the lower right corner.
start TESSIL tessil
shot tessil-0-start
xdotool mousemove --window "$win" 920 12 click 1; sleep 0.7
shot tessil-0-menu tessil-0-start
xdotool key Down Return; sleep 0.5
to 3500 -2800; xdotool click 1; sleep 0.5
to 4500 -3800; sleep 0.5
shot tessil-1-rubber tessil-0-start
to 5200 -4300; xdotool click 1; sleep 1
xdotool key Return; sleep 1
shot tessil-2-cut tessil-0-start
to 0 0; xdotool click 3
finish tessil
# The same events as a script: the menu entry, the two points the window delivered (checked to be the
# corners aimed at, within two pixels), the answer, the end.
python3 - "$out" "$x0" "$x1" <<'PY' || fail "tessil: the window's events are not the ones made"
import json, sys
out, x0, x1 = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
pixel = (x1 - x0) / 1000
t = json.load(open(out + "/tessil.window.transcript.json"))
points = [e["point"] for e in t if e.get("call") == "event" and "point" in e]
aimed = [(3500, -2800), (5200, -4300)]
assert len(points) == 2, points
for p, a in zip(points, aimed):
    assert abs(p[0] - a[0]) <= 2 * pixel and abs(p[1] - a[1]) <= 2 * pixel, (p, a)
menus = [e["id"] for e in t if e.get("call") == "event" and e.get("code") == 8192]
assert menus == [101], menus
json.dump({"language": "ja", "events": [{"menu": 101}, {"point": points[0]}, {"point": points[1]}, {"answer": "yes"}, "back"]},
          open(out + "/tessil.script.events.json", "w"))
PY
same_as_script TESSIL tessil "$out/tessil.script.events.json"
echo "host_window_xvfb: 2 passed, 0 failed (screenshots in $out)"
RUN
chmod +x "$out/run.sh"
status=1
for attempt in 1 2; do
  status=0
  timeout 150 xvfb-run -a -s "-screen 0 1280x1024x24" "$out/run.sh" "$kshost" "$cmd" "$drawing" "$out" || status=$?
  [ -s "$out/mirel-0-start.png" ] && break
  sleep 2
done
exit "$status"
