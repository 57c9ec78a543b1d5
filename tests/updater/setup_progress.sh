#!/usr/bin/env bash
# setup's percent line: on a terminal (a pseudo-terminal made by script(1)) a package of many
# large files shows "setup: updating: N%" lines that rise from 0 and end with 100 and a newline;
# a failed update never shows 100; without a terminal nothing at all is printed. Exit statuses
# and the line on standard output are as without the terminal. A package whose work is one
# large archive (made by jlha, an LHA tool of Debian) shows the percent moving while that
# archive is extracted, at most four times a second, and no 100 when its last member is damaged.
# usage: setup_progress.sh SETUP_BINARY SOURCE_DIR OUTPUT_DIR
set -uo pipefail
setup=$1 src=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
failed=0
fail() { echo "setup_progress: $*"; failed=$((failed + 1)); }
command -v script >/dev/null || { echo "setup_progress: script(1) from util-linux is missing"; exit 1; }
command -v jlha >/dev/null || { echo "setup_progress: jlha is missing (scripts/setup.sh installs jlha-utils)"; exit 1; }

answers="dialog 132 click 1
dialog 130 click 1
dialog 133 click 1
msgbox ok
dialog 130 close
close"
files=24
# The sample package with many large plain files besides its own entries.
fresh() {
  rm -rf "$out/c" "$out/pkg"
  cp -r "$src/samples/update/drive-c" "$out/c"
  cp -r "$src/samples/update/package" "$out/pkg"
  chmod -R u+w "$out/c" "$out/pkg"
  head -c 8M /dev/urandom >"$out/pkg/BIG00.DAT"
  printf '1,2,BIG00.DAT,help\\\r\n' >>"$out/pkg/info.txt"
  for i in $(seq -w 1 $((files - 1))); do
    cp "$out/pkg/BIG00.DAT" "$out/pkg/BIG$i.DAT"
    printf '1,2,BIG%s.DAT,help\\\r\n' "$i" >>"$out/pkg/info.txt"
  done
  printf '%s\n' "$answers" >"$out/answers"
}
# run_tty NAME: setup on a pseudo-terminal; standard output to a file, the terminal's bytes to
# $out/NAME.tty, setup's own status to $out/NAME.rc.
run_tty() {
  local name=$1
  KS_DRIVES="C=$out/c" script -qec \
    "'$setup' --source '$out/pkg' --script '$out/answers' --transcript '$out/t' >'$out/$name.out'; echo \$? >'$out/$name.rc'" \
    "$out/$name.tty" >/dev/null </dev/null
}
# The percent figures shown, one a line, in order.
percents() { tr '\r' '\n' <"$1" | sed -n 's/^setup: updating: \([0-9]*\)%$/\1/p'; }
# The figures in "shown" start at 0, rise at every step and end at 100.
from_0_rising_to_100() {
  [ "${shown[0]:-}" = 0 ] || fail "the first figure is ${shown[0]:-none}, not 0"
  [ "${shown[-1]:-}" = 100 ] || fail "the last figure is ${shown[-1]:-none}, not 100"
  local prev=-1 p
  for p in "${shown[@]}"; do
    [ "$p" -gt "$prev" ] || fail "figures do not rise: $p after $prev"
    prev=$p
  done
}

# 1. On a terminal, a successful update.
fresh
run_tty ok
[ "$(cat "$out/ok.rc")" = 0 ] || fail "exit status $(cat "$out/ok.rc") on a terminal, expected 0"
grep -qF "setup: updated C:\\ORVEL\\ from $out/pkg/: $((files + 5)) files replaced or added" "$out/ok.out" \
  || fail "standard output: $(cat "$out/ok.out")"
cmp -s "$out/pkg/BIG07.DAT" "$out/c/ORVEL/help/BIG07.DAT" || fail "a large file was not put in place"
mapfile -t shown < <(percents "$out/ok.tty")
echo "setup_progress: shown on the terminal: ${shown[*]}"
[ "${#shown[@]}" -ge 2 ] || fail "fewer than two percent figures shown"
from_0_rising_to_100
# The line ends with the 100, then one newline (the terminal shows it as CR LF).
grep -q $'setup: updating: 100%\r\n' "$out/ok.tty" || fail "no newline right after 100%"
[ "$(grep -c 'setup: updating' "$out/ok.tty")" -eq 1 ] || fail "the percent line is not one terminal line"

# 2. On a terminal, an update that fails on its second archive: no 100, still exit 1.
fresh
cp "$src/tests/data/regression/crc_error.lzh" "$out/pkg/START2.lzh"
run_tty crc
[ "$(cat "$out/crc.rc")" = 1 ] || fail "exit status $(cat "$out/crc.rc") of a failed update, expected 1"
grep -qF "CRC が一致しません" "$out/crc.tty" || fail "the cause of the failure is not shown"
mapfile -t shown < <(percents "$out/crc.tty")
[ "${shown[0]:-}" = 0 ] || fail "a failed update showed no 0 first"
printf '%s\n' "${shown[@]}" | grep -qx 100 && fail "a failed update showed 100"
[ ! -e "$out/c/ORVEL/help/BIG00.DAT" ] || fail "a failed update left a file in place"

# 3. Without a terminal: nothing on standard error, the same status and line.
fresh
rc=0
KS_DRIVES="C=$out/c" "$setup" --source "$out/pkg" --script "$out/answers" --transcript "$out/t" \
  >"$out/plain.out" 2>"$out/plain.err" || rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc without a terminal, expected 0"
[ ! -s "$out/plain.err" ] || fail "standard error is not empty without a terminal: $(cat "$out/plain.err")"
cmp -s "$out/ok.out" "$out/plain.out" || fail "standard output differs from the run on a terminal"

# 4. One large archive: its members are 4 MB of random bytes and 256 MB of zeros (which jlha
# packs into a few bytes), so the archive is nearly all of the package's bytes and takes a
# second or two to extract. Every figure between 0 and 100 is shown while it is extracted.
mkdir -p "$out/arc"
head -c 4M /dev/urandom >"$out/arc/RANDOM.BIN"
head -c 256M /dev/zero >"$out/arc/FILL.DAT"
(cd "$out/arc" && jlha a BIGARC.lzh RANDOM.BIN FILL.DAT >/dev/null) || fail "jlha could not make the archive"
rm -f "$out/arc/FILL.DAT"
# big_package: the sample package with the large archive as its last entry.
big_package() {
  rm -rf "$out/c" "$out/pkg"
  cp -r "$src/samples/update/drive-c" "$out/c"
  cp -r "$src/samples/update/package" "$out/pkg"
  chmod -R u+w "$out/c" "$out/pkg"
  printf '1,1,BIGARC,help\\\r\n' >>"$out/pkg/info.txt"
  printf '%s\n' "$answers" >"$out/answers"
}
now() { date +%s.%N; }
big_package
cp "$out/arc/BIGARC.lzh" "$out/pkg/BIGARC.lzh"
t0=$(now)
run_tty big
t1=$(now)
[ "$(cat "$out/big.rc")" = 0 ] || fail "exit status $(cat "$out/big.rc") with the large archive, expected 0"
cmp -s "$out/arc/RANDOM.BIN" "$out/c/ORVEL/help/RANDOM.BIN" || fail "RANDOM.BIN of the large archive was not put in place"
[ "$(stat -c %s "$out/c/ORVEL/help/FILL.DAT" 2>/dev/null)" = $((256 << 20)) ] \
  && cmp -s -n $((256 << 20)) "$out/c/ORVEL/help/FILL.DAT" /dev/zero || fail "FILL.DAT of the large archive is not 256 MB of zeros"
mapfile -t shown < <(percents "$out/big.tty")
echo "setup_progress: one large archive, shown: ${shown[*]}"
within=$(printf '%s\n' "${shown[@]}" | awk '$1 > 0 && $1 < 100' | sort -un | wc -l)
[ "$within" -ge 3 ] || fail "only $within distinct figures between 0 and 100 while one archive was extracted"
from_0_rising_to_100
# At most four a second (the 0 and the 100 come besides).
most=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%d", (b - a) * 4 + 2}')
[ "${#shown[@]}" -le "$most" ] || fail "${#shown[@]} figures in $(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}') s"

# 5. The same archive with a damaged member after the large ones (crc_error.lzh appended in place
# of the end mark): the percent moves, the update fails without 100 and changes nothing.
big_package
{ head -c -1 "$out/arc/BIGARC.lzh"; cat "$src/tests/data/regression/crc_error.lzh"; } >"$out/pkg/BIGARC.lzh"
run_tty bigcrc
[ "$(cat "$out/bigcrc.rc")" = 1 ] || fail "exit status $(cat "$out/bigcrc.rc") of the damaged large archive, expected 1"
grep -qF "CRC が一致しません" "$out/bigcrc.tty" || fail "the cause of the failure is not shown"
mapfile -t shown < <(percents "$out/bigcrc.tty")
echo "setup_progress: damaged large archive, shown: ${shown[*]}"
within=$(printf '%s\n' "${shown[@]}" | awk '$1 > 0 && $1 < 100' | sort -un | wc -l)
[ "$within" -ge 3 ] || fail "only $within distinct figures between 0 and 100 before the damaged member"
printf '%s\n' "${shown[@]}" | grep -qx 100 && fail "the damaged large archive showed 100"
[ ! -e "$out/c/ORVEL/help/FILL.DAT" ] && [ ! -e "$out/c/ORVEL/help/RANDOM.BIN" ] \
  || fail "a failed update left a file of the archive in place"
# The line is ended where it stood.
grep -q "setup: updating: ${shown[-1]:-}%"$'\r\n' "$out/bigcrc.tty" || fail "the percent line was not ended after ${shown[-1]:-}%"

rm -rf "$out/c" "$out/pkg" "$out/arc"
if [ $failed -ne 0 ]; then echo "setup_progress: $failed failed"; exit 1; fi
echo "setup_progress: 5 passed, 0 failed"
