// Reads a DWG file with LibreDWG (WebAssembly) and prints what it found as JSON:
// { reader, ok, error, objects, entities: {TYPE: n}, layers, linetypes, styles, blocks,
//   model: [{type, layer, ...coordinates}], blockEntities: {name: [...]}, codepage }.
// ok is false when dwg_read_file reports any error bit.
import { readFileSync } from 'node:fs';
import { LibreDwg, Dwg_File_Type } from '@mlightcad/libredwg-web';

const file = process.argv[2];
const out = { reader: 'libredwg-web', file, ok: false };
try {
  const lib = await LibreDwg.create();
  const wasm = lib.wasmInstance;
  wasm.FS.writeFile('in.dwg', new Uint8Array(readFileSync(file)));
  const result = wasm.dwg_read_file('in.dwg');
  out.error = result.error;
  out.ok = result.error === 0;
  if (result.data) {
    const data = result.data;
    out.objects = wasm.dwg_get_num_objects(data);
    out.codepage = wasm.dwg_get_codepage(data);
    const db = lib.convert(data);
    const names = (t) => (t && t.entries ? t.entries.map((e) => e.name) : []);
    out.layers = names(db.tables.LAYER);
    out.layerColors = Object.fromEntries((db.tables.LAYER.entries || []).map((e) => [e.name, e.colorIndex]));
    out.linetypes = names(db.tables.LTYPE);
    out.styles = names(db.tables.STYLE);
    out.blocks = names(db.tables.BLOCK_RECORD);
    out.dimstyles = names(db.tables.DIMSTYLE);
    const brief = (e) => {
      const r = { type: e.type, layer: e.layer };
      for (const k of ['startPoint', 'endPoint', 'center', 'radius', 'startAngle', 'endAngle',
        'position', 'insertionPoint', 'text', 'height', 'name', 'subclassMarker', 'dimensionType',
        'definitionPoint', 'textPoint', 'vertices', 'corner1', 'corner2', 'corner3', 'corner4',
        'xScale', 'yScale', 'zScale', 'rotation', 'color', 'colorIndex', 'lineType', 'styleName']) {
        if (e[k] !== undefined) r[k] = e[k];
      }
      return r;
    };
    out.model = db.entities.map(brief);
    out.entities = {};
    for (const e of db.entities) out.entities[e.type] = (out.entities[e.type] || 0) + 1;
    out.blockEntities = {};
    for (const b of db.tables.BLOCK_RECORD.entries || []) {
      if (b.entities) out.blockEntities[b.name] = b.entities.map(brief);
    }
    wasm.dwg_free(data);
  }
} catch (err) {
  out.ok = false;
  out.exception = String(err && err.stack ? err.stack : err);
}
process.stdout.write(JSON.stringify(out) + '\n');
