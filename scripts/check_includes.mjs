// The module map of docs/architecture.md as a check over #include lines: every include that
// crosses from one module to another must follow an arrow of the map, reach only the other
// module's public headers (those under an include/ folder), and the few libraries the map
// gives to one module (iconv, FLTK) appear nowhere else. Prints each include that breaks a
// rule and exits 1; the known exceptions below are listed with why they stand.
// Usage: node scripts/check_includes.mjs [REPOSITORY]
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";

const root = process.argv[2] ?? join(dirname(new URL(import.meta.url).pathname), "..");

// Modules, most specific folder first, and what each may call (docs/architecture.md).
const map = [
    ["framework", ["platform/win32"]],  // only ks_rcgen reaches platform/win32 (below)
    ["geometry", ["framework"]],
    ["platform/win32", ["framework"]],  // only resource.h reaches framework (below)
    ["platform/lha", ["platform/win32"]],
    ["platform/ui/forms", ["platform/win32"]],
    ["platform/kslib", ["framework", "platform/win32", "platform/ui/forms"]],
    ["dwg", ["framework", "platform/win32"]],
    ["commands/mirror", ["framework", "geometry"]],
    ["commands/cuterase", ["framework", "geometry"]],
    ["dwgexport", ["framework", "geometry", "dwg", "platform/kslib", "platform/win32", "platform/ui/forms"]],
    ["updater", ["platform/win32", "platform/lha", "platform/ui/forms"]],
    ["render", ["framework", "platform/kslib", "platform/win32", "dwg"]],
    ["apps", "*"],
    ["tests", "*"],
    ["bench", "*"],
    ["tools", "*"],
    ["resources", []],
    ["samples", []],
    ["cmake", []],
];
const moduleOf = (path) => map.find(([m]) => path === m || path.startsWith(m + "/"))?.[0];
const allowed = (from, to) => {
    const entry = map.find(([m]) => m === from);
    return entry && (entry[1] === "*" || entry[1].includes(to));
};

// Narrower arrows inside a module's row of the map.
const narrower = [
    // framework/ reaches platform/win32 (code pages) only from the string-table compiler
    [/^framework\//, "platform/win32", (file) => file.startsWith("framework/rcgen/") || file.includes("rcgen")],
    // platform/win32 reaches framework/ only from the resource loader
    [/^platform\/win32\//, "framework", (file) => /resource\.(h|cpp)$/.test(file)],
    // dwg/ takes code pages and the safe save from platform/win32, nothing else
    [/^dwg\//, "platform/win32", (file, header) => /win32\/(codepage|codepage_table|fileops)\.h$/.test(header)],
];

// Libraries that belong to one place: [include pattern, where it may appear, what the map says].
const owned = [
    [/^iconv\.h$/, (f) => f === "platform/win32/src/posix/codepage_iconv.cpp" || f.startsWith("tests/"),
        "codepage.h is the only user of iconv (tests may use it as an independent reference)"],
    [/^FL\//, (f) => /^platform\/ui\/forms\/(src\/fltk|include\/ui\/forms\/fltk)/.test(f) || f.startsWith("render/view/") ||
        f.startsWith("apps/") || f.startsWith("tests/"),
        "FLTK: the dialog model's window front end, the drawing view (render/view) and the programs of apps/"],
    [/^FL\/fl_ask\.H$/, (f) => f.startsWith("platform/ui/forms/") || f.startsWith("tests/"),
        "message boxes are the dialog model's (ui/forms), never FLTK's own"],
];

// Known exceptions: file, header, why it stands for now.
const exceptions = [
    ["render/src/dwg.cpp", "codec.h",
        "render/ reads DWG files through the library's private reader (ParseDrawing, BuildDrawing); the library has no public reading interface yet"],
    ["render/src/dwg.cpp", "model.h", "the same: the drawing model of the private reader"],
    ["render/src/output.cpp", "model.h", "the same"],
];

const files = execFileSync("git", ["-C", root, "ls-files", "*.h", "*.hpp", "*.cpp", "*.c", "*.cc"], { encoding: "utf8" })
    .split("\n").filter(Boolean);
const bySuffix = new Map();  // "ui/forms/form.h" → ["platform/ui/forms/include/ui/forms/form.h"]
for (const f of files) {
    const parts = f.split("/");
    for (let i = 0; i < parts.length; ++i) {
        const suffix = parts.slice(i).join("/");
        if (!bySuffix.has(suffix)) bySuffix.set(suffix, []);
        bySuffix.get(suffix).push(f);
    }
}

// The file an include names: beside the includer, else the one file of that path in the
// includer's module, else the one in a public include/ folder, else the only one anywhere.
function resolve(file, header) {
    const beside = normalize(join(dirname(file), header));
    if (existsSync(join(root, beside))) return beside;
    const candidates = bySuffix.get(header) ?? [];
    const own = candidates.filter((c) => moduleOf(c) === moduleOf(file));
    if (own.length > 0) return own[0];
    const pub = candidates.filter((c) => c.includes("/include/"));
    if (pub.length === 1) return pub[0];
    return candidates.length === 1 ? candidates[0] : undefined;
}

const problems = [];
const excepted = new Set();
for (const file of files) {
    const from = moduleOf(file);
    if (!from) continue;
    const lines = readFileSync(join(root, file), "utf8").split("\n");
    lines.forEach((line, i) => {
        const m = line.match(/^\s*#\s*include\s*([<"])([^>"]+)[>"]/);
        if (!m) return;
        const [, kind, header] = m;
        const where = `${file}:${i + 1}: #include ${kind}${header}${kind === "<" ? ">" : '"'}`;
        const exception = exceptions.find(([f, h]) => f === file && h === header);
        const report = (why) => {
            if (exception) excepted.add(exception);
            else problems.push(`${where}: ${why}`);
        };
        for (const [pattern, ok, rule] of owned)
            if (pattern.test(header) && !ok(file)) report(rule);
        if (kind === "<") return;
        const target = resolve(file, header);
        if (!target) return;  // a generated header (string tables) or a system one in quotes
        const to = moduleOf(target);
        if (!to || to === from) return;
        if (!allowed(from, to)) return report(`${from}/ may not call ${to}/`);
        for (const [fromPattern, toModule, ok] of narrower)
            if (fromPattern.test(file) && to === toModule && !ok(file, target))
                return report(`${from}/ reaches ${to}/ only where the map says`);
        if (!["apps", "tests", "bench", "tools"].includes(from) && !target.includes("/include/") &&
            !target.startsWith("render/view/"))
            report(`${target} is private to ${to}/`);
    });
}

for (const e of exceptions)
    if (excepted.has(e)) console.log(`known exception: ${e[0]} includes ${e[1]}: ${e[2]}`);
    else problems.push(`known exception no longer needed (remove it): ${e[0]} includes ${e[1]}`);
for (const p of problems) console.log(`FAIL ${p}`);
console.log(problems.length === 0 ? "includes: every boundary as the module map draws it" : `includes: ${problems.length} problem(s)`);
process.exit(problems.length === 0 ? 0 : 1);
