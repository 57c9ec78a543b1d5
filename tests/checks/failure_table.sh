#!/usr/bin/env bash
# Failure cases of the programs, one row each: the case, the exit status it must end with and
# the words its line on standard error must hold. Every failure ends non-zero and says why.
# Usage: failure_table.sh SOURCE_DIR BIN_DIR CMD_DIR WORK
set -u
src=$1 bin=$2 cmd=$3 work=$4
rm -rf "$work" && mkdir -p "$work/state"
cp -r "$src/samples/update/drive-c" "$work/c"
echo "dialog NOPE click 1" > "$work/not-fitting.txt"
echo '{"events":[{"select":"cancel"}]}' > "$work/cancel.json"
echo 'not a drawing' > "$work/text.json"

fail=0
# case | exit | words on stderr | env settings | program | arguments (@S@ source, @W@ work, @C@ plug-ins)
while IFS='|' read -r name want text envs program args; do
  [ -z "${name// /}" ] && continue
  want=${want// /} program=${program// /} text=${text%"${text##*[! ]}"}
  args=${args//@S@/$src} args=${args//@W@/$work} args=${args//@C@/$cmd}
  envs=${envs//@W@/$work}
  # shellcheck disable=SC2086 # the rows' settings and arguments are words
  err=$(cd "$work" && timeout 60 env $envs "$bin/$program" $args 2>&1 >/dev/null); rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$text" <<<"$err"; then
    echo "FAIL $name: exit $rc (wanted $want); stderr: $err"; echo "     (wanted \"$text\")"; fail=1
  else
    echo "ok   $name: exit $rc: $(head -1 <<<"$err")"
  fi
done <<'TABLE'
setup: no package in the source folder   |1|no update package in        |KS_DRIVES=C=@W@/c         |setup   |--source @W@/nowhere --script /dev/null
setup: drive not in KS_DRIVES            |1|is not in the drive table   |-u KS_DRIVES              |setup   |--source @S@/samples/update/package --script /dev/null
setup: transcript folder missing         |1|cannot write                |KS_DRIVES=C=@W@/c         |setup   |--source @S@/samples/update/package --script /dev/null --transcript @W@/nowhere/t.txt
setup: transcript on a full device       |5|could not be written: No space left|KS_DRIVES=C=@W@/c  |setup   |--source @S@/samples/update/package --script @S@/samples/update/answers.txt --transcript /dev/full
setup: script does not fit               |2|the script does not fit     |KS_DRIVES=C=@W@/c         |setup   |--source @S@/samples/update/package --script @W@/not-fitting.txt
setup: no display                        |3|no display                  |-u DISPLAY KS_DRIVES=C=@W@/c|setup |--source @S@/samples/update/package
setup: nothing updated                   |4|nothing was updated         |KS_DRIVES=C=@W@/c         |setup   |--source @S@/samples/update/package --script /dev/null
ksrender: bad command line               |2|drawing is required         |                          |ksrender|
ksrender: bad picture name               |2|must end in .png or .svg    |                          |ksrender|@S@/samples/floor_plan.json @W@/x.gif
ksrender: drawing missing                |3|cannot open the drawing     |                          |ksrender|@W@/missing.json @W@/x.png
ksrender: not a drawing                  |3|text.json                   |                          |ksrender|@W@/text.json @W@/x.png
ksrender: picture folder missing         |5|No such file or directory   |                          |ksrender|@S@/samples/floor_plan.json @W@/nowhere/x.png
ksview: bad command line                 |2|usage: ksview               |                          |ksview  |
ksview: drawing missing                  |3|cannot open the drawing     |                          |ksview  |@W@/missing.json
ksview: no display                       |4|no display                  |-u DISPLAY                |ksview  |@S@/samples/floor_plan.json
dwgdump: bad command line                |2|file is required            |                          |dwgdump |
dwgdump: file missing                    |2|cannot open                 |                          |dwgdump |@W@/missing.dwg
dwgdump: not a drawing                   |2|not a DWG drawing           |                          |dwgdump |@S@/README.md
kshost: bad command line                 |2|no plug-in given            |                          |kshost  |
kshost: drawing missing                  |3|cannot open the drawing     |                          |kshost  |@C@/MIREL.so -d @W@/missing.json
kshost: not a plug-in                    |4|cannot load the plug-in     |                          |kshost  |@W@/text.json -d @S@/samples/floor_plan.json
kshost: drawing not written (-o)         |5|cannot write the drawing    |                          |kshost  |@C@/MIREL.so -d @S@/samples/floor_plan.json -s @W@/cancel.json -o @W@/nowhere/out.json --state @W@/state
kshost: export into a missing folder     |6|does not exist              |                          |kshost  |@C@/QUARNEX.so -d @S@/samples/floor_plan.json -a @W@/nowhere/plan.dwg --state @W@/state
TABLE
exit $fail
