#!/usr/bin/env bash
# Windows open on the first try: under one Xvfb display, setup shows its main window and the
# first dialog 50 times in a row (answered from a script: the notes dialog is cancelled);
# every run must end as a cancelled run (exit 4, nothing updated) without a display error
# (exit 3 is "no display").
# usage: window_launch_xvfb.sh SETUP_BINARY SOURCE_DIR OUTPUT_DIR
set -euo pipefail
setup=$1 src=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
cp -r "$src/samples/update/drive-c" "$out/drive-c"
printf 'dialog 132 click 2\n' > "$out/cancel.txt"
cat > "$out/launch.sh" <<INNER
#!/usr/bin/env bash
failed=0
for i in \$(seq 1 50); do
  KS_DRIVES="C=$out/drive-c" "$setup" --window --source "$src/samples/update/package" \
      --script "$out/cancel.txt" --step-delay 0 --transcript "$out/transcript-\$i.txt" 2>"$out/stderr-\$i.txt"
  rc=\$?
  if [ "\$rc" -ne 4 ]; then
    echo "launch \$i failed (exit \$rc, a cancelled run exits 4): \$(cat "$out/stderr-\$i.txt")"
    failed=\$((failed + 1))
  elif ! grep -q 'dialog 132 closed 2' "$out/transcript-\$i.txt"; then
    echo "launch \$i did not show the dialog"
    failed=\$((failed + 1))
  fi
done
exit \$failed
INNER
chmod +x "$out/launch.sh"
if ! timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" "$out/launch.sh"; then
  echo "window_launch_xvfb: some of 50 launches failed" >&2
  exit 1
fi
if grep -l "display" "$out"/stderr-*.txt >/dev/null 2>&1; then
  echo "window_launch_xvfb: a display error was reported" >&2
  exit 1
fi
echo "window_launch_xvfb: 50 launches, every window opened"
