#!/usr/bin/env bash
# Reads the PE files of a Windows build with objdump -p and checks what a host and an
# installation rely on: the machine type, the exact export list of each DLL (by name, and by
# ordinal where the binding is by ordinal), and that every DLL a file imports is either ours
# or a Windows system DLL (no mingw runtime DLL that the package would lack).
# Usage: tests/win/pe_check.sh BUILD_DIR i686|x86_64
set -euo pipefail
build=$1
arch=$2
case "$arch" in
  i686) format=pei-i386 ;;
  x86_64) format=pei-x86-64 ;;
  *) echo "pe_check: unknown architecture $arch" >&2; exit 2 ;;
esac
objdump=$arch-w64-mingw32-objdump
ours="KS_LIB.DLL TXDWGW32.DLL UNLHA32.DLL"
system="KERNEL32.DLL USER32.DLL GDI32.DLL COMDLG32.DLL COMCTL32.DLL ADVAPI32.DLL SHELL32.DLL MSVCRT.DLL"
failed=0
fail() { echo "pe_check: $*" >&2; failed=1; }

# FILE "EXPORT EXPORT ..." (empty for a program), or FILE ~REGEX: every export matches it.
check() {
  local file=$build/$1 want=$2
  if [ ! -f "$file" ]; then fail "$1: missing"; return; fi
  local dump
  dump=$($objdump -p "$file")
  grep -q "file format $format" <<<"$dump" || fail "$1: not $format ($(grep -o 'file format [a-z0-9-]*' <<<"$dump"))"
  local got
  got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | xargs)
  if [[ "$want" == "~"* ]]; then
    local odd
    odd=$(tr ' ' '\n' <<<"$got" | sed '/^$/d' | grep -Ev "${want#\~}" | xargs || true)
    [ -z "$odd" ] || fail "$1: exports outside ${want#\~}: $odd"
    [ -n "$got" ] || fail "$1: exports nothing"
    got="$(wc -w <<<"$got") names matching ${want#\~}"
  else
    local expect
    expect=$(tr ' ' '\n' <<<"$want" | sed '/^$/d' | sort | xargs)
    [ "$got" = "$expect" ] || fail "$1: exports [$got], expected [$expect]"
  fi
  local dll
  for dll in $(sed -n 's/^\s*DLL Name: //p' <<<"$dump"); do
    local up=${dll^^}
    [[ " $ours $system " == *" $up "* ]] || fail "$1: imports $dll, neither ours nor a Windows system DLL"
  done
  echo "pe_check: $1 $format exports [${got}] imports [$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | xargs)]"
}

# ORDINAL NAME pairs of a DLL bound by ordinal.
check_ordinals() {
  local file=$build/$1 want=$2
  [ -f "$file" ] || return 0
  local got
  got=$($objdump -p "$file" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/d; /Export Address Table/,/^$/p' |
        sed -n 's/^\s*\[ *\([0-9]*\)\] +base\[ *\([0-9]*\)\].*/\2/p' | xargs)
  [ "$got" = "$want" ] || fail "$1: ordinals [$got], expected [$want]"
}

check cmd/MIREL.DLL "StartCmd VwCmdSaveFg"
check cmd/TESSIL.DLL "StartCmd VwCmdSaveFg"
# The host library: its C calls, and the host side (namespace kshost) for kshost.exe.
check bin/KS_LIB.DLL '~^(Ks|Vw)[A-Za-z0-9_]*$|^_ZN6kshost'
# The DWG library: its C calls only.
check bin/TXDWGW32.DLL '~^CDB[A-Za-z0-9_]*$'
[ -f "$build/bin/kshost.exe" ] && check bin/kshost.exe ""
[ -f "$build/bin/setup.exe" ] && check bin/setup.exe ""
check cmd/QUARNEX.DLL "StartCmd"
# The import libraries a plug-in links against name their DLL.
check_import_library() {
  local file=$build/$1
  if [ ! -f "$file" ]; then fail "$1: missing"; return; fi
  grep -aq "$2" "$file" || fail "$1: does not name $2"
  echo "pe_check: $1 imports from $2"
}
check_import_library platform/kslib/KS_LIB.lib KS_LIB.DLL
check_import_library dwg/TXDWGW32.lib TXDWGW32.DLL
# The LHA library: no names, the mode settings and the command entry at ordinals 6, 8 and 301.
check bin/UNLHA32.DLL ""
check_ordinals bin/UNLHA32.DLL "6 8 301"
exit $failed
