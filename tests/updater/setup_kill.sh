#!/usr/bin/env bash
# The real setup program killed with SIGKILL at many moments of an update (two archives and
# three large plain files, so that the run lasts), then started again. After the kill the
# installation is the old one or the new one, unless a journal is there; the second start
# finishes or undoes that journal (and says so), updates, and leaves nothing of ours behind.
# usage: setup_kill.sh SETUP_BINARY SOURCE_DIR OUTPUT_DIR
set -uo pipefail
setup=$1 src=$2 out=$3
rm -rf "$out" && mkdir -p "$out/pkg"
cp -r "$src/samples/update/package/." "$out/pkg/"
chmod -R u+w "$out/pkg"
for i in 1 2 3; do head -c $((12 * 1024 * 1024)) /dev/urandom >"$out/pkg/BIG$i.DAT"; done
printf '1,2,BIG1.DAT,data\\\r\n1,2,BIG2.DAT,data\\\r\n1,2,BIG3.DAT,data\\\r\n' >>"$out/pkg/info.txt"
answers='dialog 132 click 1
dialog 130 click 1
dialog 133 click 1
msgbox ok'
printf '%s\n' "$answers" >"$out/answers"
inst="$out/c/ORVEL"

# old | new | mixed
state() {
  local new=0 old=0
  for i in 1 2 3; do
    if [ -f "$inst/data/BIG$i.DAT" ] && cmp -s "$inst/data/BIG$i.DAT" "$out/pkg/BIG$i.DAT"; then new=$((new + 1))
    elif [ ! -e "$inst/data/BIG$i.DAT" ]; then old=$((old + 1)); fi
  done
  if grep -q 'version 5.5' "$inst/cmd/MIREL.DLL"; then new=$((new + 1)); else old=$((old + 1)); fi
  if cmp -s "$inst/help/orvel.hlp" "$out/pkg/ORVEL.HLP"; then new=$((new + 1)); else old=$((old + 1)); fi
  if [ $new -eq 5 ]; then echo new; elif [ $old -eq 5 ] && [ ! -e "$inst/data" ]; then echo old; else echo mixed; fi
}

passed=0 failed=0 journals=0
fail() { echo "setup_kill: $*"; failed=$((failed + 1)); }
for delay in 0.02 0.05 0.08 0.1 0.12 0.15 0.18 0.2 0.25 0.3 0.35 0.4 0.5 0.6 0.8 1.0 1.5; do
  rm -rf "$out/c" && cp -r "$src/samples/update/drive-c" "$out/c"
  KS_DRIVES="C=$out/c" "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t1" \
    >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  journal=no
  # The journal, or a retired one (.ks~update.done, .ks~update.undone) being removed.
  compgen -G "$inst/.ks~update*" >/dev/null && journal=yes && journals=$((journals + 1))
  after_kill=$(state)
  if [ $journal = no ] && [ "$after_kill" = mixed ]; then fail "$delay s: mixed installation without a journal"; continue; fi
  # The next start: a journal gives a message first.
  { [ $journal = yes ] && echo "msgbox ok"; printf '%s\n' "$answers"; } >"$out/answers2"
  if ! KS_DRIVES="C=$out/c" "$setup" --source "$out/pkg" --script "$out/answers2" --transcript "$out/t2" \
      >"$out/stdout2" 2>"$out/stderr2"; then
    fail "$delay s: second run failed: $(cat "$out/stderr2")"; continue
  fi
  if [ $journal = yes ] && ! grep -q '前回の更新は途中で中断されていました' "$out/t2"; then
    fail "$delay s: the leftover journal was not reported"; continue
  fi
  [ "$(state)" = new ] || { fail "$delay s: not updated after the second run"; continue; }
  if find "$out/c" -name '.ks~*' | grep -q .; then fail "$delay s: leftovers: $(find "$out/c" -name '.ks~*')"; continue; fi
  passed=$((passed + 1))
done
echo "setup_kill: kills that left a journal: $journals"
echo "setup_kill: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
