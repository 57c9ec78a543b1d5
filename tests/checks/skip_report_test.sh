#!/usr/bin/env bash
# scripts/skip_report.mjs on JUnit files as ctest writes them: every skip listed with its
# reason (GoogleTest's message, a script's last line, a disabled test), and with CI set a
# skip fails the run unless the test is one CI cannot run (tests/ci_cannot_run.txt).
# Usage: skip_report_test.sh REPORT_SCRIPT WORK
set -u
report=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
cat > "$work/skips.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="5" failures="0" disabled="1" skipped="3">
	<testcase name="Suite.NeedsATool" classname="Suite.NeedsATool" time="0.08" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>/x/y.cpp:24: Skipped
the &lt;tool&gt; is not installed &amp; cannot be

[  SKIPPED ] Suite.NeedsATool (0 ms)
</system-out>
	</testcase>
	<testcase name="a_script" classname="a_script" time="0.06" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>first line
no tmpfs can be mounted here
</system-out>
	</testcase>
	<testcase name="switched_off" classname="switched_off" time="0" status="disabled">
		<system-out>Disabled</system-out>
	</testcase>
	<testcase name="Dwgread.FindsNothingInWhatTheLibraryWrites" classname="x" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>/x/dwgread_test.cpp:24: Skipped
KS_DWGREAD does not name dwgread
[  SKIPPED ] Dwgread.FindsNothingInWhatTheLibraryWrites (0 ms)
</system-out>
	</testcase>
	<testcase name="good" classname="good" time="0.06" status="run"><system-out></system-out></testcase>
	<testcase name="bad" classname="bad" time="0.06" status="fail"><failure message="Failed"/><system-out>x</system-out></testcase>
</testsuite>
XML
# Only the test CI cannot run skipped.
cat > "$work/allowed_only.xml" <<'XML'
<testsuite>
	<testcase name="Samples/Samples.DwgreadFindsNothing/0" classname="x" time="0" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>/x/e.cpp:198: Skipped
KS_DWGREAD does not name dwgread
[  SKIPPED ] Samples/Samples.DwgreadFindsNothing/0 (0 ms)
</system-out>
	</testcase>
	<testcase name="good" classname="good" time="0.06" status="run"><system-out></system-out></testcase>
</testsuite>
XML
echo '<testsuite><testcase name="good" classname="good" time="0.1" status="run"/></testsuite>' > "$work/none.xml"

fail=0
# case | CI | file | exit | text that must be printed
while IFS='|' read -r name ci file want text; do
  [ -z "$name" ] && continue
  ci=${ci// /} file=${file// /} want=${want// /}
  out=$(CI=$ci node "$report" "$work/$file" 2>&1); rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: exit $rc (wanted $want), output:"; echo "$out"; echo "(wanted \"$text\")"; fail=1
  else
    echo "ok   $name"
  fi
done <<'TABLE'
GoogleTest's reason, unescaped|           |skips.xml       |0|skipped: Suite.NeedsATool: the <tool> is not installed & cannot be
a script's last line          |           |skips.xml       |0|skipped: a_script: no tmpfs can be mounted here
a disabled test               |           |skips.xml       |0|skipped: switched_off: disabled in the test's properties
the count                     |           |skips.xml       |0|skipped: 4 test(s)
CI fails on a skip it can run |true       |skips.xml       |1|SKIPPED IN CI: Suite.NeedsATool
CI names how many             |true       |skips.xml       |1|3 test(s) that CI can run were skipped
CI=false is no CI             |false      |skips.xml       |0|skipped: a_script
a skip CI cannot run passes   |true       |allowed_only.xml|0|skipped (CI cannot run it): Samples/Samples.DwgreadFindsNothing/0: KS_DWGREAD
nothing skipped               |true       |none.xml        |0|skipped: 0 test(s)
a missing file                |true       |missing.xml     |2|cannot read
TABLE
exit $fail
