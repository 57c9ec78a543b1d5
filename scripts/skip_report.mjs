// Lists every test that ctest did not run to its end (skipped by the test itself, not run,
// disabled), each with its reason, from the JUnit file ctest wrote (--output-junit).
// With CI set, a skipped test that CI can run fails the run: only the tests named in
// tests/ci_cannot_run.txt, each with the reason CI cannot run it, may skip there.
// Usage: node scripts/skip_report.mjs JUNIT_XML [LIST]   exit 0, 1 (CI and a skip CI can run),
//        2 (the JUnit file cannot be read)
import { readFileSync } from "node:fs";

const [junit, listPath = new URL("../tests/ci_cannot_run.txt", import.meta.url).pathname] = process.argv.slice(2);
let xml;
try {
    xml = readFileSync(junit, "utf8");
} catch (e) {
    console.error(`skip report: cannot read ${junit}: ${e.message}`);
    process.exit(2);
}

const unescape = (s) =>
    s.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|lt|gt|amp|quot|apos);/g, (_, e) =>
        e === "lt" ? "<" : e === "gt" ? ">" : e === "amp" ? "&" : e === "quot" ? '"' : e === "apos" ? "'"
        : String.fromCodePoint(e[1] === "x" ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10)));
const attr = (tag, name) => {
    const m = tag.match(new RegExp(`\\s${name}="([^"]*)"`));
    return m ? unescape(m[1]) : "";
};

// The reason a test gave: GoogleTest's "Skipped" message (the lines between "...: Skipped"
// and "[  SKIPPED ]"), else the last line a script printed, else what ctest says.
function reason(output, status, message) {
    const lines = output.split("\n");
    const at = lines.findIndex((l) => /: Skipped$/.test(l));
    if (at >= 0) {
        const end = lines.findIndex((l, i) => i > at && l.startsWith("[  SKIPPED ]"));
        const text = lines.slice(at + 1, end < 0 ? undefined : end).join(" ").trim();
        if (text) return text;
    }
    if (status === "disabled") return "disabled in the test's properties";
    const last = lines.map((l) => l.trim()).filter(Boolean).pop();
    return last || message || status;
}

const skipped = [];
for (const m of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const [, head, , body = ""] = m;
    const status = attr(head, "status");
    const skip = body.match(/<skipped\b[^>]*>/);
    if (status === "run" || status === "fail" || (!skip && status !== "notrun" && status !== "disabled")) continue;
    const out = body.match(/<system-out>([\s\S]*?)<\/system-out>/);
    skipped.push({
        name: attr(head, "name"),
        why: reason(out ? unescape(out[1]) : "", status, skip ? attr(skip[0], "message") : ""),
    });
}

// tests/ci_cannot_run.txt: "PATTERN  # why CI cannot run it", one a line.
const allowed = [];
try {
    for (const line of readFileSync(listPath, "utf8").split("\n")) {
        const pattern = line.replace(/#.*/, "").trim();
        if (pattern) allowed.push(new RegExp(`^(?:${pattern})$`));
    }
} catch (e) {
    console.error(`skip report: cannot read ${listPath}: ${e.message}`);
    process.exit(2);
}

const ci = !!process.env.CI && !/^(0|false|no)$/i.test(process.env.CI);
const runnable = skipped.filter((t) => !allowed.some((re) => re.test(t.name)));
console.log(`skipped: ${skipped.length} test(s)`);
for (const t of skipped) {
    const mark = runnable.includes(t) ? (ci ? "SKIPPED IN CI" : "skipped") : "skipped (CI cannot run it)";
    console.log(`  ${mark}: ${t.name}: ${t.why}`);
}
if (ci && runnable.length > 0) {
    console.log(`skip report: ${runnable.length} test(s) that CI can run were skipped (CI is set)`);
    process.exit(1);
}
