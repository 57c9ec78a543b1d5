#!/usr/bin/env bash
# The export through kshost with a drawing of another program as the installation's
# CONFIG/ACAD.DWG: the command succeeds, the output is an R13 file our reader audits clean,
# and LibreDWG reports no error bit on it that it does not report on the template itself.
# The drawings: every one of FIXTURES (tests/data/foreign, always), and of FOREIGN_DIR (or
# KS_FOREIGN_DWG_DIR; files kept outside the repository) when given.
# Usage: foreign_template_e2e.sh KSHOST PLUGIN DWGDUMP SAMPLE READERS_DIR WORK FIXTURES [FOREIGN_DIR]
set -uo pipefail
kshost=$1 plugin=$2 dwgdump=$3 sample=$4 readers=$5 work=$6 fixtures=$7 dir=${8:-}
dir=${KS_FOREIGN_DWG_DIR:-$dir}
dirs=("$fixtures")
if [ -n "$dir" ] && [ -d "$dir" ]; then dirs+=("$dir"); else echo "note: KS_FOREIGN_DWG_DIR not given; the fixtures only"; fi
bits() { (cd "$readers" && node read-libredwg.mjs "$1" 2>/dev/null | tail -1) |
         sed -n 's/.*"error":\([0-9]*\).*/\1/p'; }
status=0 count=0
while IFS= read -r tpl; do
  case $(head -c 6 "$tpl") in AC1012|AC1014) ;; *) continue;; esac
  count=$((count + 1))
  name=$(basename "$tpl" .dwg)
  inst="$work/$name/install" state="$work/$name/state" out="$work/$name/out.dwg"
  rm -rf "${work:?}/$name" && mkdir -p "$inst/bin" "$inst/CONFIG" "$inst/TEMP" "$state"
  cp "$tpl" "$inst/CONFIG/ACAD.DWG"
  cp "$kshost" "$inst/bin/kshost"  # the template is found beside the program, as installed
  "$inst/bin/kshost" "$plugin" -d "$sample" --state "$state" --install "$inst" -a "$out" \
      -t "$work/$name/transcript.json" > "$work/$name/kshost.log" 2>&1
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL $name: kshost exited $rc"; cat "$work/$name/kshost.log"; status=1; continue
  fi
  [ -s "$out" ] || { echo "FAIL $name: no output file"; status=1; continue; }
  [ "$(head -c 6 "$out")" = AC1012 ] || { echo "FAIL $name: output is not R13"; status=1; }
  if ! "$dwgdump" --audit "$out" > "$work/$name/audit.txt" 2>&1; then
    echo "FAIL $name: audit"; cat "$work/$name/audit.txt"; status=1
  fi
  # the template's objects are in the output: at least as many as in the template
  n_tpl=$("$dwgdump" --json "$tpl" | grep -c '"handle":')
  n_out=$("$dwgdump" --json "$out" | grep -c '"handle":')
  if [ "$n_out" -le "$n_tpl" ] && [ "$(head -c 6 "$tpl")" = AC1012 ]; then
    echo "FAIL $name: $n_out objects in the output, $n_tpl in the template"; status=1
  fi
  before=$(bits "$tpl") after=$(bits "$out")
  if [ -z "$after" ] || [ $(( after & ~${before:-0} )) -ne 0 ]; then
    echo "FAIL $name: LibreDWG error bits ${before:-?} on the template, ${after:-?} on the output"; status=1
  else
    echo "ok $name: $n_tpl objects in the template, $n_out in the output; LibreDWG error bits ${before:-0} -> $after"
  fi
done < <(find "${dirs[@]}" -maxdepth 2 -iname '*.dwg' -type f | sort)
if [ "$count" -eq 0 ]; then echo "FAIL: no R13/R14 drawing in ${dirs[*]}"; status=1; fi
exit $status
