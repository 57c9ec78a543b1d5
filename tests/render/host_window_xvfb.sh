#!/usr/bin/env bash
# The host's main window under Xvfb, driven by real X input (xdotool).
# One plug-in at a time (its command starts at once, the window stays when it ends):
# MIREL mirrors the door about the wall line with a window selection (left drag) and a
# picked axis (left click), a right click ends it, Ctrl+S saves, Save As (Ctrl+Shift+S)
# saves under a new name through the system's save dialog, Ctrl+Q quits; TESSIL, its
# rectangle mode chosen from the window's command menu, cuts a corner off with a
# rectangle of two clicks (the rubber band follows the mouse), Enter answers its question,
# a right click ends it, Ctrl+Q asks to save the changes and Enter says yes.
# Each run must end in the same drawing (-o) as the scripted run of the same events, and
# in a different drawing from the one it started with.
# Then a whole session with every plug-in of CMD_DIR in the Commands menu: MIREL mirrors
# the kitchen (counter and label, a window selection) about the wall below it (picked),
# TESSIL cuts a corner off with a rectangle, QUARNEX exports through its save dialog,
# File > Save, Quit. The saved drawing must equal the scripted runs of the three commands
# chained; the DWG must read in both independent readers and its picture must match the
# saved drawing's (render_picture_check, the picture tests' comparison).
# Esc, the close box (a WM_DELETE_WINDOW message, wm_delete.py) and Ctrl+Q end TESSIL at every
# step; typed points reach the command exactly; undo and redo of TESSIL in the session are
# checked byte for byte against the scripted runs.
# Screenshots (PNG) stay in OUTPUT_DIR; a blank shot, or one unchanged after a step, fails.
# usage: host_window_xvfb.sh KSHOST CMD_DIR DRAWING OUTPUT_DIR READERS_DIR PICTURE_CHECK
set -euo pipefail
kshost=$1 cmd=$2 drawing=$3 out=$4 readers=$5 check=$6
rm -rf "$out" && mkdir -p "$out"
cat > "$out/run.sh" <<'RUN'
#!/usr/bin/env bash
set -euo pipefail
kshost=$1 cmd=$2 drawing=$3 out=$4 readers=$5 check=$6 kshost_script=$7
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
start() { # plugin tag [kshost arguments instead of the plug-in]
  local tag=$2 what=("$cmd/$1.so")
  [ $# -gt 2 ] && what=("${@:3}")
  "$kshost" "${what[@]}" --window --print-view -d "$drawing" -o "$out/$tag.window.json" \
    -t "$out/$tag.window.transcript.json" --state "$out/$tag.window-state" > "$out/$tag.out" 2> "$out/$tag.err" &
  pid=$!
  set -- "$1" "$tag"
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "^kshost " | head -1) || fail "$2: no window"
  xdotool windowmove "$win" 0 0
  for _ in $(seq 1 50); do grep -q '^kshost: view ' "$out/$2.out" && break; sleep 0.1; done
  read -r _ _ x0 y0 x1 y1 _ < <(grep '^kshost: view ' "$out/$2.out") || fail "$2: the view was not told"
  sleep 0.5
}
px() { awk -v x="$1" -v a="$x0" -v b="$x1" 'BEGIN { printf "%d", (x - a) / (b - a) * 1000 }'; }
py() { awk -v y="$1" -v a="$y0" -v b="$y1" 'BEGIN { printf "%d", 24 + (b - y) / (b - a) * 700 }'; }
to() { xdotool mousemove --window "$win" "$(px "$1")" "$(py "$2")"; sleep 0.3; }
finish() { # tag: kshost has been told to quit and ends with 0
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "$1: kshost did not quit"; fi
  wait "$pid" || fail "$1: kshost exited with $? ($(cat "$out/$1.err"))"
}
same_as_script() { # plugin tag script.json
  "$kshost" "$cmd/$1.so" -d "$drawing" -s "$3" -o "$out/$2.script.json" -t "$out/$2.script.transcript.json" \
    --state "$out/$2.script-state" 2> "$out/$2.script.err" || fail "$2: the scripted run failed"
  cmp -s "$out/$2.window.json" "$out/$2.script.json" || fail "$2: the window's drawing differs from the scripted run's"
  ! cmp -s <(python3 -m json.tool --sort-keys "$drawing") <(python3 -m json.tool --sort-keys "$out/$2.window.json") ||
    fail "$2: the drawing did not change"
}

# MIREL: a crossing selection (dragged right to left, a dashed box) that touches the door
# leaf and its swing and holds neither wholly, Enter ends it; the axis picked on wall5
# (x = 910), a right click to end.
start MIREL mirel
shot mirel-0-start
to 700 300; xdotool mousedown 1; to 500 -200; to 300 -600
shot mirel-1-dragging mirel-0-start
xdotool mouseup 1; sleep 0.5
shot mirel-2-selected mirel-0-start
xdotool key Return; sleep 0.5
to 910 -2000; xdotool click 1; sleep 0.8
shot mirel-3-mirrored mirel-0-start
xdotool click 3; sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "mirel: the window did not stay after the command"
xdotool key ctrl+s; sleep 0.5
[ -s "$out/mirel.window.json" ] || fail "mirel: Ctrl+S did not save"
# Save As: the system's save dialog opens in the folder of -o; a new name, ".json" added.
xdotool key ctrl+shift+s; sleep 0.8
shot mirel-4-save-as mirel-3-mirrored
xdotool key ctrl+a; xdotool type mirel_saved_as; xdotool key Return; sleep 0.8
cmp -s "$out/mirel.window.json" "$out/mirel_saved_as.json" || fail "mirel: Save As did not write the drawing"
xdotool key ctrl+q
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
to 0 0; xdotool click 3; sleep 0.5
# Quit with the cut not saved: the question comes, Enter is yes, the drawing is saved.
xdotool key ctrl+q; sleep 0.8
shot tessil-3-save-changes tessil-2-cut
[ ! -e "$out/tessil.window.json" ] || fail "tessil: saved before it was asked to"
xdotool key Return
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

python3 - "$out" <<'PY' || fail "mirel: the crossing selection did not take the door leaf and swing"
import json, sys
t = json.load(open(sys.argv[1] + "/mirel.window.transcript.json"))
sel = [e["elements"] for e in t if e.get("call") == "selection" and "elements" in e]
assert sorted(sel[0]) == ["door_leaf", "door_swing"], sel
PY

# TESSIL ends at every step of every mode: Esc steps back as its prompt says and ends it at
# the first step (the window stays; Ctrl+Q then quits); the close box and Ctrl+Q give the
# command the host's abort, then its end, and quit (nothing changed: nothing asked).
# Polygon points far apart, in the empty living room, so that none closes the outline.
tessil_ends() { # menu-entry (1 rectangle, 2 trace, 3 points) points how (esc, close, ctrlq)
  local entry=$1 points=$2 how=$3 tag="end-$1-$2-$3"
  start TESSIL "$tag"
  xdotool mousemove --window "$win" 920 12 click 1; sleep 0.5
  for _ in $(seq 1 "$entry"); do xdotool key Down; done
  xdotool key Return; sleep 0.4
  local xs=(-4000 -3000 -2000) ys=(2000 2600 2000)
  for i in $(seq 0 $((points - 1))); do to "${xs[$i]}" "${ys[$i]}"; xdotool click 1; sleep 0.3; done
  case $how in
    esc) for _ in $(seq 0 "$points"); do xdotool key Escape; sleep 0.3; done
         [ "$tag" = end-3-2-esc ] && shot tessil-esc-ended
         xdotool key ctrl+q ;;
    close) "$(dirname "$kshost_script")/wm_delete.py" "$win" || fail "$tag: the close message was not sent" ;;
    ctrlq) xdotool key ctrl+q ;;
  esac
  finish "$tag"
  [ ! -e "$out/$tag.window.json" ] || fail "$tag: a drawing was saved though nothing changed"
  grep -q '^kshost: 1 command(s) run (TESSIL); drawing not saved$' "$out/$tag.out" || fail "$tag: $(cat "$out/$tag.out")"
  python3 - "$out/$tag.window.transcript.json" "$points" "$how" <<'PY' || fail "$tag: the command did not end as it should"
import json, sys
t = json.load(open(sys.argv[1]))
points, how = int(sys.argv[2]), sys.argv[3]
codes = [e["code"] for e in t if e.get("call") == "event" and "code" in e]
assert codes[0] == 8192 and codes[1:1 + points] == [512] * points, codes
rest = codes[1 + points:]
# Esc: one "back" per point and one more that ends it; no abort, no end from the host.
# Close box or Ctrl+Q: the abort (2048), then the end (0).
assert rest == ([2] * (points + 1) if how == "esc" else [2048, 0]), codes
PY
}
for how in esc close; do
  for steps in "1 0" "1 1" "2 0" "3 0" "3 1" "3 2" "3 3"; do tessil_ends $steps $how; done
done
tessil_ends 1 1 ctrlq
tessil_ends 3 2 ctrlq

# Typed points: the rectangle from (1200, 400) to 500 right and 500 up of it, typed (typing
# starts in the coordinate field, Enter gives the point) while the mouse rests elsewhere; the
# command gets exactly those points. The region is empty: nothing is asked, nothing changes.
start TESSIL typed
xdotool mousemove --window "$win" 920 12 click 1; sleep 0.5
xdotool key Down Return; sleep 0.4
to -2000 -2000
xdotool type '1200,400'; xdotool key Return; sleep 0.4
xdotool type '@500,500'; sleep 0.3
shot typed-1-typing
xdotool key Return; sleep 0.6
xdotool key Escape; sleep 0.4
xdotool key ctrl+q
finish typed
python3 - "$out/typed.window.transcript.json" <<'PY' || fail "typed: the command did not get the typed points"
import json, sys
t = json.load(open(sys.argv[1]))
points = [e["point"] for e in t if e.get("call") == "event" and "point" in e]
assert points == [[1200, 400], [1700, 900]], points
PY

# A script played in the window: each step shown and captured (--shots, the main window's
# shots in window/), the drawing and transcript those of the run without windows.
mkdir -p "$out/played-shots"
"$kshost" "$cmd/MIREL.so" --window --step-delay 0.2 --shots "$out/played-shots" -d "$drawing" \
  -s "$out/mirel.script.events.json" -o "$out/played.json" -t "$out/played.transcript.json" \
  --state "$out/played-state" > "$out/played.out" 2> "$out/played.err" || fail "played: kshost exited with $?"
cmp -s "$out/mirel.script.json" "$out/played.json" || fail "played: the drawing differs from the run without windows"
# (but for the module handle, an address that differs from run to run)
cmp -s <(sed 's/"module":[0-9]*,//' "$out/mirel.script.transcript.json") <(sed 's/"module":[0-9]*,//' "$out/played.transcript.json") ||
  fail "played: the transcript differs from the run without windows"
grep -qx ".*MIREL.so: done in [0-9.]* s, drawing written to $out/played.json" "$out/played.out" ||
  fail "played: stdout says $(cat "$out/played.out")"
n=0
for f in "$out"/played-shots/window/*.xwd; do
  [ -e "$f" ] || fail "played: no screenshot of the main window"
  convert "xwd:$f" "${f%.xwd}.png" && rm -f "$f"
  colours=$(identify -format '%k' "${f%.xwd}.png")
  [ "$colours" -gt 4 ] || fail "played: ${f%.xwd}.png shows $colours colours only"
  n=$((n + 1))
done
# The start, one shot before each of the three steps, the end.
[ "$n" -eq 5 ] || fail "played: $n screenshots of the main window, expected 5"
d=$(compare -metric AE "$out/played-shots/window/01-start.png" "$out/played-shots/window/end.png" null: 2>&1 || true)
[[ "${d%% *}" =~ ^[0-9]+$ ]] && [ "${d%% *}" -gt 20 ] || fail "played: the end shows the drawing of the start ($d)"

# Save onto a full disk (a small tmpfs filled up): the safe save fails, the window says so,
# the old file stays whole; quitting without saving ends with exit status 5.
full="$out/full"
mkdir -p "$full"
if mount -t tmpfs -o size=128k tmpfs "$full" 2>/dev/null; then
  trap 'umount -l "$full" 2>/dev/null || true' EXIT
  echo '{"old": "drawing"}' > "$full/plan.json"
  dd if=/dev/zero of="$full/filler" bs=1k 2>/dev/null || true
  "$kshost" "$cmd/MIREL.so" --window -d "$drawing" -o "$full/plan.json" --state "$out/full-state" \
    > "$out/full.out" 2> "$out/full.err" &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "^kshost " | head -1) || fail "full: no window"
  xdotool windowmove "$win" 0 0; sleep 0.8
  to 700 300; xdotool mousedown 1; to 500 -200; to 300 -600; xdotool mouseup 1; sleep 0.5
  xdotool key Return; sleep 0.5
  to 910 -2000; xdotool click 1; sleep 0.8
  xdotool click 3; sleep 0.5
  xdotool key ctrl+s; sleep 0.8
  shot full-1-save-failed
  xdotool key Return; sleep 0.3
  xdotool key ctrl+q; sleep 0.8
  shot full-2-save-changes
  xdotool key n
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  status=0; wait "$pid" || status=$?
  [ "$status" -eq 5 ] || fail "full: kshost exited with $status, expected 5 ($(cat "$out/full.err"))"
  grep -q 'the drawing was not saved: .*plan.json: cannot write the drawing' "$out/full.err" ||
    fail "full: stderr says $(cat "$out/full.err")"
  [ "$(cat "$full/plan.json")" = '{"old": "drawing"}' ] || fail "full: the old file was not kept whole"
  umount -l "$full"; trap - EXIT
else
  echo "host_window_xvfb: no tmpfs could be mounted (not root?): the full-disk save is not tried" >&2
fi

# The whole session: every plug-in of a cmd folder in the Commands menu (MIREL, QUARNEX,
# TESSIL in that order), nothing started at once.
# The installation's cmd folder holds the three plug-ins (the build's also has test ones).
sess="$out/session"
mkdir -p "$sess/dwg" "$sess/cmd" "$out/session.window-state"
for p in MIREL QUARNEX TESSIL; do ln -s "$cmd/$p.so" "$sess/cmd/$p.so"; done
printf '{"SYSTEM": {"ZUMENDIR": "%s/"}}' "$sess/dwg" > "$out/session.window-state/system.json"
start - session --cmd "$sess/cmd"
shot session-0-start
grep -q '^kshost: view ' "$out/session.out" || fail "session: the view was not told"
run_command() { # N: the Nth entry of the Commands menu (Alt+C opens it)
  xdotool key alt+c; sleep 0.6
  for _ in $(seq 1 "$1"); do xdotool key Down; done
  xdotool key Return; sleep 0.6
}
# MIREL: a window selection (dragged left to right, a solid box) around the kitchen counter
# and its label, which also cuts across the top wall (not taken: it is not wholly inside),
# a right click ends the selection; the axis picked on wall7 (y = 0), a right click ends it.
xdotool key alt+c; sleep 0.6
shot session-1-commands session-0-start
xdotool key Escape; sleep 0.3
run_command 1
to 1900 3700; xdotool mousedown 1; to 3000 2500; to 4450 1500
xdotool mouseup 1; sleep 0.5
shot session-2-selected session-0-start
xdotool click 3; sleep 0.5
to 3000 0; xdotool click 1; sleep 0.8
shot session-3-mirrored session-2-selected
xdotool click 3; sleep 0.5
# TESSIL: rectangle mode from the command's menu, a corner cut off the mirrored counter.
run_command 3
xdotool mousemove --window "$win" 920 12 click 1; sleep 0.7
xdotool key Down Return; sleep 0.5
to 3500 -2800; xdotool click 1; sleep 0.5
to 5200 -4300; xdotool click 1; sleep 1
xdotool key Return; sleep 1
shot session-4-cut session-3-mirrored
to 0 0; xdotool click 3; sleep 0.5
# Undo takes TESSIL's cut back whole, redo applies it again; a save after each shows the
# drawing (compared below with the scripted runs, byte for byte).
xdotool key ctrl+z; sleep 0.6
shot session-4a-undone session-4-cut
xdotool key ctrl+s; sleep 0.8
cp "$out/session.window.json" "$out/session.undone.json"
xdotool key ctrl+y; sleep 0.6
shot session-4b-redone session-4a-undone
xdotool key ctrl+s; sleep 0.8
cp "$out/session.window.json" "$out/session.redone.json"
# Zoom to the drawing's extents ('e': the dimensions and the note reach off the walls),
# then back to the sheet ('f') for the clicks that follow.
xdotool key e; sleep 0.5
shot session-4c-extents session-4b-redone
xdotool key f; sleep 0.5
# QUARNEX: the save dialog takes the file name, OK; the layer names are renamed (OK).
run_command 2
sleep 1
shot session-5-save-dialog session-4-cut
xdotool type floor_plan; xdotool key Return; sleep 1.5
shot session-6-layer-question session-5-save-dialog
xdotool key Return; sleep 2
shot session-7-exported session-6-layer-question
[ -s "$sess/dwg/floor_plan.dwg" ] || fail "session: QUARNEX wrote no DWG ($(ls "$sess/dwg"))"
# File > Save writes -o; Quit asks nothing when everything is saved.
xdotool key ctrl+s; sleep 1
xdotool key ctrl+q
finish session
grep -q '^kshost: 3 command(s) run (MIREL, TESSIL, QUARNEX); drawing saved to ' "$out/session.out" ||
  fail "session: $(tail -1 "$out/session.out")"

# The same commands as scripts, chained: MIREL on the plan, TESSIL on its result, QUARNEX
# on that. The TESSIL corners are the points the window delivered (checked to be the ones
# aimed at, within two pixels).
python3 - "$out" "$x0" "$x1" <<'PY' || fail "session: the window's events are not the ones made"
import json, sys
out, x0, x1 = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
pixel = (x1 - x0) / 1000
t = json.load(open(out + "/session.window.transcript.json"))
starts = [i for i, e in enumerate(t) if e.get("call") == "StartCmd"]
assert len(starts) == 3, starts
tessil = t[starts[1]:starts[2]]
points = [e["point"] for e in tessil if e.get("call") == "event" and "point" in e]
assert len(points) == 2, points
for p, a in zip(points, [(3500, -2800), (5200, -4300)]):
    assert abs(p[0] - a[0]) <= 2 * pixel and abs(p[1] - a[1]) <= 2 * pixel, (p, a)
# The window selection took what lies wholly inside the box, not the top wall it cuts.
selections = [e["elements"] for e in t if e.get("call") == "selection" and "elements" in e]
assert selections[0] == ["room_kitchen", "counter"] or sorted(selections[0]) == ["counter", "room_kitchen"], selections
json.dump({"language": "ja", "events": [{"select": ["room_kitchen", "counter"]}, {"pick": "wall7"},
                                        {"select": "cancel"}]}, open(out + "/session.mirel.json", "w"))
json.dump({"language": "ja", "events": [{"menu": 101}, {"point": points[0]}, {"point": points[1]}, {"answer": "yes"},
                                        "back"]}, open(out + "/session.tessil.json", "w"))
PY
mkdir -p "$sess/scripted"
"$kshost" "$cmd/MIREL.so" -d "$drawing" -s "$out/session.mirel.json" -o "$sess/scripted/1.json" \
  --state "$sess/scripted/state" > /dev/null 2> "$sess/scripted/1.err" || fail "session: scripted MIREL failed"
"$kshost" "$cmd/TESSIL.so" -d "$sess/scripted/1.json" -s "$out/session.tessil.json" -o "$sess/scripted/2.json" \
  --state "$sess/scripted/state" > /dev/null 2> "$sess/scripted/2.err" || fail "session: scripted TESSIL failed"
"$kshost" "$cmd/QUARNEX.so" -d "$sess/scripted/2.json" -a "$sess/scripted/floor_plan.dwg" -o "$sess/scripted/3.json" \
  --state "$sess/scripted/state" > /dev/null 2> "$sess/scripted/3.err" || fail "session: scripted QUARNEX failed"
cmp -s "$out/session.window.json" "$sess/scripted/3.json" || fail "session: the saved drawing differs from the scripted chain's"
! cmp -s "$sess/scripted/1.json" "$sess/scripted/2.json" || fail "session: TESSIL changed nothing"
cmp -s "$out/session.undone.json" "$sess/scripted/1.json" || fail "session: undo did not restore the drawing before TESSIL"
cmp -s "$out/session.redone.json" "$sess/scripted/2.json" || fail "session: redo did not apply TESSIL again"
! cmp -s <(python3 -m json.tool --sort-keys "$drawing") <(python3 -m json.tool --sort-keys "$sess/scripted/1.json") ||
  fail "session: MIREL changed nothing"
for reader in read-libredwg read-libdxfrw; do
  report=$(node "$readers/$reader.mjs" "$sess/dwg/floor_plan.dwg" 2>/dev/null | grep '^{' || true)
  echo "$report" | grep -q '"ok":true' || fail "session: $reader does not read the DWG: $report"
done
"$check" "$out/session.window.json" "$sess/dwg/floor_plan.dwg" "$sess/pictures" session \
  "$out/session.window-state/install/CONFIG/KELPIE.INI" || fail "session: the DWG's picture does not match the saved drawing's"
# The comparison sees the edits: the DWG does not look like the drawing before them.
status=0
"$check" "$drawing" "$sess/dwg/floor_plan.dwg" "$sess/pictures-unedited" unedited > /dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "session: the DWG's picture matches the unedited drawing too ($status)"
echo "host_window_xvfb: passed (screenshots in $out)"
RUN
chmod +x "$out/run.sh"
status=1
for attempt in 1 2; do
  status=0
  timeout 900 xvfb-run -a -s "-screen 0 1280x1024x24" "$out/run.sh" "$kshost" "$cmd" "$drawing" "$out" "$readers" "$check" \
    "$0" || status=$?
  [ -s "$out/mirel-0-start.png" ] && break
  sleep 2
done
exit "$status"
