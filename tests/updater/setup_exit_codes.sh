#!/usr/bin/env bash
# setup's exit status and its one line, case by case: command line and package -> exit status
# -> the line that names the cause. After a failure the installation is byte for byte as before.
# usage: setup_exit_codes.sh SETUP_BINARY SOURCE_DIR OUTPUT_DIR
set -uo pipefail
setup=$1 src=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
passed=0 failed=0
answers="dialog 132 click 1
dialog 130 click 1
dialog 133 click 1
msgbox ok
dialog 130 close
close"

# check NAME EXPECTED_STATUS STREAM TEXT [installation must stay unchanged: yes|no]
# Runs setup with the package in $out/pkg and the installation in $out/c (a fresh copy each time).
run_case() {
  local name=$1 status=$2 stream=$3 text=$4 unchanged=$5
  shift 5
  local rc=0
  "$@" >"$out/stdout" 2>"$out/stderr" || rc=$?
  local ok=1
  [ "$rc" -eq "$status" ] || { echo "$name: exit status $rc, expected $status"; ok=0; }
  grep -qF -- "$text" "$out/$stream" || { echo "$name: $stream lacks: $text"; ok=0; }
  if [ "$status" -eq 0 ]; then
    [ "$(wc -l <"$out/stdout")" -eq 1 ] || { echo "$name: stdout is not one line"; ok=0; }
  fi
  if [ "$unchanged" = yes ] && ! diff -r "$src/samples/update/drive-c" "$out/c" >/dev/null; then
    echo "$name: the installation changed"; ok=0
  fi
  if find "$out/c" -name '.ks~*' | grep -q .; then echo "$name: temporaries left"; ok=0; fi
  if [ $ok -eq 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); cat "$out/stdout" "$out/stderr"; fi
}
fresh() {
  rm -rf "$out/c" "$out/pkg"
  cp -r "$src/samples/update/drive-c" "$out/c"
  cp -r "$src/samples/update/package" "$out/pkg"
  chmod -R u+w "$out/c" "$out/pkg"
  printf '%s\n' "$answers" >"$out/answers"
}
drives="C=$out/c"

fresh
run_case "sample update" 0 stdout "setup: updated C:\\ORVEL\\" no \
  env KS_DRIVES="$drives" "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t"

fresh
run_case "wrong --source" 1 stderr "no update package in $out/nowhere" yes \
  env KS_DRIVES="$drives" "$setup" --source "$out/nowhere" --script "$out/answers" --transcript "$out/t"

fresh
run_case "no drive table" 1 stderr "is not in the drive table; set KS_DRIVES" yes \
  env -u KS_DRIVES "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t"

fresh
cp "$src/tests/data/regression/cut_at_member.lzh" "$out/pkg/CMD.lzh"
run_case "archive cut at a member boundary" 1 stderr "終わりの印がありません" yes \
  env KS_DRIVES="$drives" "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t"

fresh
cp "$src/tests/data/regression/crc_error.lzh" "$out/pkg/START2.lzh"
run_case "CRC error in the second archive" 1 stderr "CRC が一致しません" yes \
  env KS_DRIVES="$drives" "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t"

fresh
rm "$out/c/ORVEL/cmd/Darvex.dll" && cp -r "$out/c" "$out/c.before"
run_case "installation of another version" 1 stderr "このバージョンへの更新はできません" no \
  env KS_DRIVES="$drives" "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t"
diff -r "$out/c.before" "$out/c" >/dev/null || { echo "refused installation changed"; failed=$((failed + 1)); }
rm -rf "$out/c.before"

fresh
printf 'dialog 132 click 2\n' >"$out/answers"
run_case "cancelled at the notes" 4 stderr "nothing was updated" yes \
  env KS_DRIVES="$drives" "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t"

fresh
run_case "script does not fit" 2 stderr "does not fit" no \
  env KS_DRIVES="$drives" "$setup" --source "$out/pkg" --script <(printf 'dialog 999 click 1\n') --transcript "$out/t"

# Leftovers of an interrupted run: a temporary file of a dead process and a journal without a
# plan (killed while staging). Both go; the start says what it found (no installed file had
# changed); the update then succeeds.
fresh
printf 'half' >"$out/c/ORVEL/cmd/.ks~4194305.7.tmp"
mkdir -p "$out/c/ORVEL/.ks~update/stage/0" && printf 'x' >"$out/c/ORVEL/.ks~update/stage/0/MIREL.DLL"
printf 'msgbox ok\n%s\n' "$answers" >"$out/answers"
run_case "leftovers of a killed run" 0 t "前回の更新は途中で中断されていました。インストール先のファイルは変更されていませんでした。" no \
  env KS_DRIVES="$drives" "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t"

echo "setup_exit_codes: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
