#!/usr/bin/env bash
# The export through kshost with a drawing of another program as the installation's
# CONFIG/ACAD.DWG, for both samples in every output mode (group 1/2 x dimension 1/2): the
# command succeeds, the output is an R13 file our reader audits clean, LibreDWG reports no
# error bit on it that it does not report on the template itself, and foreign_check.mjs
# finds the template's LEADERs kept, what was left out told, the object map large enough
# for its highest handle and every entity inside the extents.
# The drawings: every one of FIXTURES (tests/data/foreign, always), and of FOREIGN_DIR (or
# KS_FOREIGN_DWG_DIR; files kept outside the repository) when given.
# Usage: foreign_template_e2e.sh KSHOST PLUGIN DWGDUMP WRITE_SETTINGS SAMPLES READERS_DIR WORK FIXTURES [FOREIGN_DIR]
set -uo pipefail
kshost=$1 plugin=$2 dwgdump=$3 write_settings=$4 samples=$5 readers=$6 work=$7 fixtures=$8 dir=${9:-}
here=$(cd "$(dirname "$0")" && pwd)
dir=${KS_FOREIGN_DWG_DIR:-$dir}
dirs=("$fixtures")
if [ -n "$dir" ] && [ -d "$dir" ]; then dirs+=("$dir"); else echo "note: KS_FOREIGN_DWG_DIR not given; the fixtures only"; fi
bits() { sed -n 's/.*"error":\([0-9]*\).*/\1/p' "$1"; }
status=0 count=0
while IFS= read -r tpl; do
  case $(head -c 6 "$tpl") in AC1012|AC1014) ;; *) continue;; esac
  count=$((count + 1))
  name=$(basename "$tpl" .dwg)
  rm -rf "${work:?}/$name" && mkdir -p "$work/$name"
  "$dwgdump" --json "$tpl" > "$work/$name/template.json"
  (cd "$readers" && node read-libredwg.mjs "$tpl" 2>/dev/null | tail -1) > "$work/$name/template.libredwg.json"
  (cd "$readers" && node read-libdxfrw.mjs "$tpl" 2>/dev/null | tail -1) > "$work/$name/template.libdxfrw.json"
  before=$(bits "$work/$name/template.libredwg.json")
  dxfrw_before=$(grep -c '"ok":true' "$work/$name/template.libdxfrw.json")
  for sample in floor_plan site; do
    for mode in "1 1" "1 2" "2 1" "2 2"; do
      run="$name/$sample-${mode// /-}"
      inst="$work/$run/install" state="$work/$run/state" out="$work/$run/out.dwg"
      mkdir -p "$inst/bin" "$inst/CONFIG" "$inst/TEMP" "$state"
      cp "$tpl" "$inst/CONFIG/ACAD.DWG"
      # shellcheck disable=SC2086
      "$write_settings" "$inst/CONFIG/KELPIE.INI" $mode
      cp "$kshost" "$inst/bin/kshost"  # the template is found beside the program, as installed
      "$inst/bin/kshost" "$plugin" -d "$samples/$sample.json" --state "$state" --install "$inst" -a "$out" \
          -t "$work/$run/transcript.json" > "$work/$run/kshost.log" 2>&1
      rc=$?
      if [ $rc -ne 0 ]; then
        echo "FAIL $run: kshost exited $rc"; cat "$work/$run/kshost.log"; status=1; continue
      fi
      [ -s "$out" ] || { echo "FAIL $run: no output file"; status=1; continue; }
      [ "$(head -c 6 "$out")" = AC1012 ] || { echo "FAIL $run: output is not R13"; status=1; }
      if ! "$dwgdump" --audit "$out" > "$work/$run/audit.txt" 2>&1; then
        echo "FAIL $run: audit"; cat "$work/$run/audit.txt"; status=1
      fi
      "$dwgdump" --json "$out" > "$work/$run/out.json"
      (cd "$readers" && node read-libredwg.mjs "$out" 2>/dev/null | tail -1) > "$work/$run/libredwg.json"
      (cd "$readers" && node read-libdxfrw.mjs "$out" 2>/dev/null | tail -1) > "$work/$run/libdxfrw.json"
      after=$(bits "$work/$run/libredwg.json")
      if [ -z "$after" ] || [ $(( after & ~${before:-0} )) -ne 0 ]; then
        echo "FAIL $run: LibreDWG error bits ${before:-?} on the template, ${after:-?} on the output"; status=1
      fi
      if [ "$dxfrw_before" -gt 0 ] && ! grep -q '"ok":true' "$work/$run/libdxfrw.json"; then
        echo "FAIL $run: libdxfrw reads the template but not the output"; status=1
      fi
      if ! node "$here/foreign_check.mjs" "$work/$name/template.json" "$work/$run/out.json" "$out" \
           "$work/$run/libredwg.json" "$work/$run/kshost.log" "$tpl" > "$work/$run/check.txt" 2>&1; then
        sed "s|^|FAIL $run: |" "$work/$run/check.txt"; status=1
      else
        echo "ok $run: LibreDWG error bits ${before:-0} -> $after; $(grep -o 'left out of the template: .*' "$work/$run/kshost.log" || echo 'nothing left out')"
      fi
    done
  done
done < <(find "${dirs[@]}" -maxdepth 2 -iname '*.dwg' -type f | sort)
if [ "$count" -eq 0 ]; then echo "FAIL: no R13/R14 drawing in ${dirs[*]}"; status=1; fi
exit $status
