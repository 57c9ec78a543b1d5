#!/usr/bin/env bash
# The Windows stage of the test command: builds the deliverables for i686 and x86_64 with
# Debian's mingw-w64 (warnings are errors, as on Linux), checks every PE file
# (tests/win/pe_check.sh), and runs the x86_64 unit tests under wine64 with one
# kept-alive wineserver and a Wine prefix made for this run. These machines cannot run
# 32-bit code, so the i686 build is compiled, linked and checked, not executed.
# Needs the Linux build's build-time tools (ks_rcgen, dwg_make_template), built here if
# missing, and the packages of scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
last=$start
stage() {
  local now
  now=$(date +%s)
  echo "== windows: $1 (previous step $((now - last)) s)"
  last=$now
}

native=${KS_NATIVE_BUILD:-build/release}
stage "build-time tools of the Linux build ($native)"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$native" --target ks_rcgen dwg_make_template >/dev/null

stage "dependencies from Debian's sources (googletest, lhasa)"
scripts/win_deps.sh build/win-deps

for arch in i686 x86_64; do
  stage "$arch build"
  b=build/win-$arch
  cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    --toolchain "$root/cmake/toolchains/mingw-$arch.cmake" \
    -DKS_NATIVE_BUILD="$root/$native" -DKS_WIN_DEPS="$root/build/win-deps/$arch" >/dev/null
  targets=(ks_windows)
  [ "$arch" = x86_64 ] && targets+=(ks_win_tests)
  cmake --build "$b" --target "${targets[@]}"
  stage "$arch PE check"
  tests/win/pe_check.sh "$b" "$arch"
done

stage "x86_64 tests under wine64"
# Debian's wine64 keeps its loader and server in /usr/lib/wine.
export KS_WINE64=${KS_WINE64:-/usr/lib/wine/wine64}
wineserver=${KS_WINESERVER:-/usr/lib/wine/wineserver}
WINEPREFIX=$(mktemp -d /tmp/ks-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wineserver" -p  # one server, kept alive, for every program of the run (before the prefix)
"$KS_WINE64" wineboot --init >/dev/null 2>&1
export KS_WIN_TEST_DIR='C:\ks-tests'
ctest --test-dir build/win-x86_64 --output-on-failure --no-tests=error -L wine
# The Japanese name, seen from Linux: Wine keeps names on disk as UTF-8.
name=$(ls "$WINEPREFIX/drive_c/ks-tests/names")
if [ "$name" != "表図面一覧.dwg" ]; then
  echo "windows: the Japanese file name arrived as '$name'" >&2
  exit 1
fi
echo "windows: the safe save wrote drive_c/ks-tests/names/$name"

stage "done: the Windows stage took $(( $(date +%s) - start )) s"
