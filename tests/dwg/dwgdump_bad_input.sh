#!/usr/bin/env bash
# dwgdump, ksrender and kshost on what is not a drawing file: a folder, a device that never ends
# (/dev/zero), a missing file. Each is refused with one line naming the file and the reason
# and a non-zero exit, never an abort or a read until memory runs out.
set -u
dwgdump=$1 ksrender=$2 kshost=$3 plugin=$4 work=$5
rm -rf "$work" && mkdir -p "$work/folder.dwg"
fail=0
check() {  # expected-exit expected-text command...
  local want=$1 text=$2; shift 2
  local out rc
  out=$(timeout 20 "$@" 2>&1 >/dev/null); rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $* -> exit $rc, stderr: $out (wanted exit $want and \"$text\")"
    fail=1
  else
    echo "ok: $* -> exit $rc: $out"
  fi
}
check 2 "is a folder" "$dwgdump" "$work/folder.dwg"
check 2 "not a regular file" "$dwgdump" /dev/zero
check 2 "cannot open" "$dwgdump" "$work/missing.dwg"
check 3 "is a folder" "$ksrender" "$work/folder.dwg" "$work/out.png"
ln -s /dev/zero "$work/zero.dwg"
check 3 "not a regular file" "$ksrender" "$work/zero.dwg" "$work/out.png"
check 3 "not a regular file" "$ksrender" /dev/zero "$work/out.png"
check 3 "not a regular file" "$kshost" "$plugin" -d /dev/zero
check 3 "is a folder" "$kshost" "$plugin" -d "$work/folder.dwg"
check 3 "not a regular file" "$kshost" "$plugin" -s /dev/zero
exit $fail
