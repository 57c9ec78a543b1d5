#!/usr/bin/env bash
# The Win32 dialogs in real windows, under Xvfb and wine64:
#   tests/win/dialogs/run.sh <native build folder> <output folder>
# 1. The native recorder (target win_dialogs_record of the native build) runs the export's
#    settings and save dialogs (Japanese and English) and the updater's dialog chain on the
#    sample package under the script front end, and writes what they asked of the user
#    interface.
# 2. The dialog model, the Win32 front end and the playback program are compiled with
#    mingw-w64 (x86_64, posix threads; warnings are errors).
# 3. In a fresh Wine prefix (Japanese locale, code page 932, the dialog fonts mapped to the
#    IPA fonts) the playback shows every dialog in a real window, answered by the same
#    script lines on the real controls, captures each one, and compares its transcript with
#    the script front end's.
# 4. Every screenshot is converted to PNG and checked: not blank, and the dialog's text
#    drawn (the playback also checks that the dialog fonts draw Japanese glyphs, not boxes).
# Output: <output folder>/<flow>/NN-<dialog>.png, <flow>.txt, <flow>.expected.txt, play.log.
# Exit 0 when all of it holds; otherwise non-zero with the reason on stderr.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="${1:?usage: run.sh <native build folder> <output folder>}"
out="${2:?usage: run.sh <native build folder> <output folder>}"
build="$(cd "$build" && pwd)"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
start=$(date +%s)

fail() { echo "win dialogs: $*" >&2; exit 1; }
mark=$start
stage() { local now; now=$(date +%s); echo "win dialogs: $1: $((now - mark)) s"; mark=$now; }
# Debian's wine64 keeps its loader and server in /usr/lib/wine.
export PATH="/usr/lib/wine:$PATH"
for tool in x86_64-w64-mingw32-g++-posix wine64 wineserver Xvfb convert localedef; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/win-dialogs.XXXXXX")"
xvfb_pid=""
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# ---- 1. the recording
cmake --build "$build" --target win_dialogs_record >/dev/null || fail "cannot build win_dialogs_record"
cp -r "$root/samples/update/drive-c" "$work/drive-c"
cp -r "$root/samples/update/package" "$work/package"
KS_DRIVES="C=$work/drive-c;D=$work/package" \
  "$build/bin/win_dialogs_record" "$work/dialogs.rec" "$work/record" "D:\\" \
  || fail "the recording on Linux failed"
stage "recording on Linux"

# ---- 2. the Windows build
cxx=(x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor
     -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2
     -I"$root/platform/ui/forms/include" -I"$root/platform/win32/include" -I"$here")
sources=("$root/platform/ui/forms/src/form.cpp" "$root/platform/ui/forms/src/script.cpp"
         "$root/platform/ui/forms/src/dib.cpp" "$root/platform/ui/forms/src/win32/win32_frontend.cpp"
         "$here/recording.cpp" "$here/play.cpp" "$here/shim_codepage.cpp" "$here/shim_paths.cpp")
objects=()
compilers=()
for s in "${sources[@]}"; do
  o="$work/$(basename "$s" .cpp).o"
  nice -n 10 "${cxx[@]}" -c "$s" -o "$o" &
  compilers+=($!)
  objects+=("$o")
done
wait_all() { local ok=0; for p in "${compilers[@]}"; do wait "$p" || ok=1; done; return $ok; }

# ---- 3. meanwhile: display, locale and Wine prefix
# A display of our own: Xvfb picks a free number and writes it when it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
export LOCPATH="$work/locale"
mkdir -p "$LOCPATH"
localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" >/dev/null 2>&1 || fail "localedef ja_JP.UTF-8 failed"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# One server for the whole run; the prefix is made while the compiler works.
mkdir -p "$WINEPREFIX"
wineserver -p 30 >/dev/null 2>&1 || true
wine64 wineboot -i >/dev/null 2>&1 &
boot=$!

wait_all || fail "the mingw-w64 build failed"
"${cxx[0]}" -o "$work/play.exe" "${objects[@]}" -static -lcomdlg32 -lgdi32 -luser32 || fail "linking play.exe failed"
stage "mingw-w64 build (the prefix made meanwhile)"

wait "$boot" || fail "wineboot could not make the prefix"
# The dialog fonts of the templates and of the system, drawn with the IPA fonts; Wine
# draws the window frames itself (there is no window manager on the virtual display).
cat > "$work/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"Managed"="N"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"ＭＳ Ｐゴシック"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"ＭＳ 明朝"="IPAPMincho"
"ＭＳ Ｐ明朝"="IPAPMincho"
"MS Shell Dlg"="IPAPGothic"
"MS Shell Dlg 2"="IPAPGothic"
"MS UI Gothic"="IPAPGothic"
"Tahoma"="IPAPGothic"
REG
iconv -f UTF-8 -t UTF-16LE "$work/fonts.reg" | { printf '\xff\xfe'; cat; } > "$work/fonts16.reg"
wine64 regedit /S "Z:${work//\//\\}\\fonts16.reg" >/dev/null 2>&1 || fail "regedit could not set the font substitutes"
# The update package is drive D: as in the recording; the saves go to C:\drawings.
ln -sfn "$work/package" "$WINEPREFIX/dosdevices/d:"
mkdir -p "$WINEPREFIX/drive_c/drawings" "$out"
stage "Wine prefix"
rm -rf "${out:?}"/*/ "$out"/*.txt "$out/play.log"

cp "$work/play.exe" "$WINEPREFIX/drive_c/play.exe"
cp "$work/dialogs.rec" "$WINEPREFIX/drive_c/dialogs.rec"
mkdir -p "$WINEPREFIX/drive_c/shots"
status=0
wine64 'C:\play.exe' 'C:\dialogs.rec' 'C:\shots' 'C:\drawings' >"$out/play.log" 2>&1 || status=$?
sed -e 's/^/  /' "$out/play.log"
cp -r "$WINEPREFIX/drive_c/shots/." "$out/"
[ "$status" -eq 0 ] || fail "the playback under Wine failed (exit $status), see above"
stage "playback under Wine"

# ---- 4. the screenshots
ls "$out"/*/*.bmp >/dev/null 2>&1 || fail "no screenshots were written"
for folder in "$out"/*/; do
  (cd "$folder" && mogrify -format png -- *.bmp && rm -f -- *.bmp) || fail "cannot convert the screenshots in $folder"
done
# A dialog is more than its background: its text and frames give many colours and a spread
# of brightness.
shots=0
while read -r png colours sd; do
  awk -v c="$colours" -v s="$sd" 'BEGIN { exit !(c >= 8 && s > 0.05) }' \
    || fail "$png looks blank ($colours colours, deviation $sd)"
  shots=$((shots + 1))
done < <(convert "$out"/*/*.png -format '%d/%f %k %[fx:standard_deviation]\n' info:)
[ "$shots" -gt 0 ] || fail "no screenshots to check"
stage "screenshots checked"
echo "win dialogs: $shots screenshots checked in $out; $(( $(date +%s) - start )) s in all"
