// One export over a template of another program, checked from the outside:
//   node foreign_check.mjs TEMPLATE.json OUTPUT.json OUTPUT.dwg LIBREDWG.json KSHOST.log TEMPLATE.dwg
// (the first two are dwgdump --json of the template and of the output, LIBREDWG.json what
// read-libredwg.mjs reports on the output). Prints one line per fault; exit 1 when any.
import { readFileSync } from 'node:fs';

const [tplJson, outJson, outDwg, redwgJson, logFile] = process.argv.slice(2);
const tpl = JSON.parse(readFileSync(tplJson, 'utf8'));
const out = JSON.parse(readFileSync(outJson, 'utf8'));
const redwg = JSON.parse(readFileSync(redwgJson, 'utf8'));
const log = readFileSync(logFile, 'utf8');
const faults = [];

// Every LEADER of the template is in the output (R13 has the entity).
const leaders = (j) => j.counts.LEADER || 0;
if (leaders(out) < leaders(tpl)) faults.push(`${leaders(tpl)} LEADER in the template, ${leaders(out)} in the output`);

// What the output lacks of the template is told: by kind, in the command's report. An
// LWPOLYLINE is not lacking: it comes out as a POLYLINE.
const lacking = Object.keys(tpl.counts).filter((k) => k !== 'LWPOLYLINE' && (out.counts[k] || 0) < tpl.counts[k]);
for (const k of lacking) {
  const told = log.match(/left out of the template: (.*)/);
  if (!told || !told[1].split(', ').some((x) => x.startsWith(k + ' ')))
    faults.push(`${tpl.counts[k] - (out.counts[k] || 0)} ${k} of the template are not in the output and not told`);
}
if (!lacking.length && /left out of the template/.test(log)) faults.push('told of objects left out though none is missing');
if ((out.counts.LWPOLYLINE || 0) > 0) faults.push('an LWPOLYLINE is in the R13 output');

// Readers take a handle above twice the object map's size for a damaged map.
const bytes = readFileSync(outDwg);
const mapSize = bytes.readUInt32LE(0x19 + 9 * 2 + 5);
const top = Math.max(...out.objects.map((o) => o.handle));
// (Not where the template's own seed lies far above its objects and the highest handle is
// a new object's, numbered from that seed: that gap is the template's.)
const tplTop = Math.max(...tpl.objects.map((o) => o.handle));
const seedGap = tpl.header.HANDSEED > tplTop + 1 && top >= tpl.header.HANDSEED;
// Nor, as far as the template itself breaks the rule, more than the template does.
const tplBytes = readFileSync(process.argv[7] || '/dev/null');
const tplMap = tplBytes.length > 0x19 + 27 ? tplBytes.readUInt32LE(0x19 + 9 * 2 + 5) : 0;
const tplRatio = tplMap ? tplTop / (2 * tplMap) : 0;
if (top > 2 * mapSize && !seedGap && top / (2 * mapSize) > Math.max(1, tplRatio))
  faults.push(`handle ${top.toString(16)} above twice the object map's ${mapSize} bytes`);

// The extents hold every point of every model-space entity LibreDWG finds.
// (error bits: the script compares them with the template's own)
const ext = redwg.extents || {};
if (ext.min && ext.max) {
  const slack = 1e-6 * Math.max(1, Math.abs(ext.max.x - ext.min.x), Math.abs(ext.max.y - ext.min.y));
  const inside = (p) => p.x >= ext.min.x - slack && p.x <= ext.max.x + slack && p.y >= ext.min.y - slack && p.y <= ext.max.y + slack;
  let outside = 0, first = '';
  for (const e of redwg.model || []) {
    const pts = [];
    // (a TEXT's second point counts only when the text is aligned by it)
    // (nor is the insertion point of an INSERT or a DIMENSION drawn: what its block holds is)
    const unaligned = e.type === 'TEXT' && !e.halign && !e.valign;
    const byBlock = e.type === 'INSERT' || e.type === 'DIMENSION';
    for (const k of ['startPoint', 'endPoint', 'position', 'insertionPoint', 'corner1', 'corner2', 'corner3', 'corner4'])
      if (e[k] && typeof e[k].x === 'number' && !(unaligned && k === 'endPoint') && !(byBlock && k === 'insertionPoint'))
        pts.push(e[k]);
    if (e.center && typeof e.radius === 'number')
      for (const [dx, dy] of [[-1, 0], [1, 0], [0, -1], [0, 1]]) pts.push({ x: e.center.x + dx * e.radius, y: e.center.y + dy * e.radius });
    for (const v of e.vertices || []) if (v && typeof v.x === 'number') pts.push(v);
    for (const p of pts)
      if (!inside(p)) {
        if (!outside++) first = `${e.type} at (${p.x}, ${p.y})`;
      }
  }
  if (outside) faults.push(`${outside} points outside the extents ${JSON.stringify(ext)}, the first: ${first}`);
} else {
  faults.push('no extents in the header');
}
for (const f of faults) console.log(f);
process.exit(faults.length ? 1 : 0);
