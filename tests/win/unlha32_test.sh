#!/usr/bin/env bash
# UNLHA32.DLL under wine64: unlha32_load.exe extracts archives of other tools from the LZH
# corpus through the DLL's ordinals into the Wine prefix; the files must be byte-identical,
# names included (ignoring case), to what Debian's lhasa extracts from the same archives on Linux.
# Usage: unlha32_test.sh LOADER.exe ARCHIVE... (Linux paths)
set -euo pipefail
: "${WINEPREFIX:?unlha32_test: WINEPREFIX is not set (scripts/windows.sh sets it)}"
here=$(cd "$(dirname "$0")" && pwd)
loader=$1
shift
command -v lhasa >/dev/null || { echo "unlha32_test: Debian's lhasa is not installed (scripts/setup.sh)" >&2; exit 1; }
out=$WINEPREFIX/drive_c/ks-unlha32
rm -rf "$out"
mkdir -p "$out"
expected=$(mktemp -d)
trap 'rm -rf "$expected"' EXIT
windows=()
for a in "$@"; do
  # Wine's drive Z: is the Linux root.
  windows+=("Z:${a//\//\\}")
  stem=$(basename "$a")
  stem=${stem%%.*}
  mkdir -p "$expected/$stem"
  (cd "$expected/$stem" && lhasa -eq "$a")
done
"$here/wine_run.sh" "$loader" 'C:\ks-unlha32' "${windows[@]}"
# lhasa writes an upper-case MS-DOS name in lower case, the Unix custom; the DLL keeps the name
# as stored, as Windows tools do. Names are compared ignoring case (as Windows sees them), bytes
# exactly, and no file may be missing or extra.
listing() { (cd "$1" && find . -type f | tr '[:upper:]' '[:lower:]' | LC_ALL=C sort); }
if [ "$(listing "$expected")" != "$(listing "$out")" ]; then
  diff <(listing "$expected") <(listing "$out") >&2 || true
  echo "unlha32_test: the DLL wrote other files than lhasa" >&2
  exit 1
fi
while IFS= read -r -d '' got; do
  rel=${got#"$out"/}
  want=$(cd "$expected" && find . -type f -ipath "./$rel" -print -quit)
  cmp "$expected/${want#./}" "$got"
done < <(find "$out" -type f -print0)
for a in "$@"; do
  stem=$(basename "$a")
  stem=${stem%%.*}
  echo "unlha32_test: $(basename "$a"): $(find "$out/${stem}" -type f | wc -l) file(s), identical to lhasa's"
done
