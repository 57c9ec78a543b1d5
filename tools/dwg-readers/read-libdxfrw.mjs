// Reads a DWG file with libdxfrw (WebAssembly) and prints what it found as JSON:
// { reader, ok, error, version, entities: {TYPE: n}, layers, linetypes, styles, blocks,
//   model: [...], blockEntities: {name: [...]} }. ok is read() returning true.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const file = process.argv[2];
const out = { reader: 'libdxfrw-web', file, ok: false };
try {
  const dist = path.dirname(require.resolve('@mlightcad/libdxfrw-web/dist/libdxfrw.js'));
  const createModule = require(path.join(dist, 'libdxfrw.js'));
  const m = await createModule({ locateFile: (f) => path.join(dist, f) });
  const content = readFileSync(file);
  const database = new m.DRW_Database();
  const handler = new m.DRW_FileHandler();
  handler.database = database;
  const dwg = new m.DRW_DwgR(new Uint8Array(content));
  out.ok = dwg.read(handler, false);
  out.error = dwg.getError().value;
  out.version = dwg.getVersion().value;
  const list = (l, f) => { const r = []; for (let i = 0; i < l.size(); ++i) r.push(f(l.get(i))); return r; };
  const db = handler.database;
  out.layers = list(db.layers, (x) => x.name);
  out.layerColors = Object.fromEntries(list(db.layers, (x) => [x.name, x.color]));
  out.linetypes = list(db.lineTypes, (x) => x.name);
  out.styles = list(db.textStyles, (x) => x.name);
  out.dimstyles = list(db.dimStyles, (x) => x.name);
  out.blocks = list(db.blocks, (x) => x.name);
  const pt = (v) => (v && typeof v === 'object' && 'x' in v ? { x: v.x, y: v.y, z: v.z } : v);
  const brief = (e) => {
    const r = { type: e.eType ? e.eType.value : undefined, layer: e.layer };
    if (typeof e.getVertexList === 'function') {
      r.vertices = list(e.getVertexList(), (v) => pt(v.basePoint));
    }
    for (const g of ['getDefPoint', 'getTextPoint', 'getText', 'getName']) {
      if (typeof e[g] === 'function') r[g.slice(3, 4).toLowerCase() + g.slice(4)] = pt(e[g]());
    }
    for (const k of ['basePoint', 'secPoint', 'thirdPoint', 'fourPoint', 'radious', 'staangle', 'endangle', 'text', 'height', 'name', 'xscale', 'yscale', 'angle', 'color', 'lineType']) {
      try {
        const v = e[k];
        if (v === undefined || typeof v === 'function') continue;
        r[k] = pt(v);
      } catch (_) { /* not a field of this entity */ }
    }
    return r;
  };
  const ents = db.mBlock ? db.mBlock.entities : null;
  out.model = ents ? list(ents, brief) : [];
  out.entities = {};
  for (const e of out.model) out.entities[e.type] = (out.entities[e.type] || 0) + 1;
  out.blockEntities = {};
  for (let i = 0; i < db.blocks.size(); ++i) {
    const b = db.blocks.get(i);
    out.blockEntities[b.name] = list(b.entities, brief);
  }
} catch (err) {
  out.ok = false;
  out.exception = String(err && err.stack ? err.stack : err);
}
process.stdout.write(JSON.stringify(out) + '\n');
