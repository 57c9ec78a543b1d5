// Reads a DWG file with LibreDWG (WebAssembly) and prints what it found as JSON:
// { reader, ok, error, objects, entities: {TYPE: n}, layers, linetypes, styles, blocks,
//   model: [{type, layer, ...coordinates}], blockEntities: {name: [...]}, codepage,
//   extents: {min, max} (EXTMIN, EXTMAX), vports: {name: {center, viewHeight, aspectRatio}} }.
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
    out.layerColors = Object.fromEntries((db.tables.LAYER.entries || []).map((e) => [e.name, e.off ? -e.colorIndex : e.colorIndex]));
    out.layerOff = Object.fromEntries((db.tables.LAYER.entries || []).map((e) => [e.name, !!e.off]));
    // Every object by type, straight from the object table (not the converted database).
    out.objectTypes = {};
    out.vertices = [];
    const n = out.objects;
    for (let i = 0; i < n; ++i) {
      const obj = wasm.dwg_get_object(data, i);
      if (!obj) continue;
      const name = wasm.dwg_object_get_dxfname(obj);
      const fixed = wasm.dwg_object_get_fixedtype(obj);
      const key = fixed === 10 ? 'VERTEX_2D' : fixed === 15 ? 'POLYLINE_2D' : name;
      out.objectTypes[key] = (out.objectTypes[key] || 0) + 1;
      if (fixed === 51) {  // LAYER: the colour as stored (negative = off)
        const tio = wasm.dwg_object_to_object_tio(obj);
        const color = lib.dwg_dynapi_entity_data(tio, 'color');
        const lname = lib.dwg_dynapi_entity_data(tio, 'name');
        out.layerColorIndex = out.layerColorIndex || {};
        out.layerColorIndex[lname] = color ? color.index : null;
      }
      if (fixed === 10) {
        const tio = wasm.dwg_object_to_entity_tio(obj);
        const p = lib.dwg_dynapi_entity_data(tio, 'point');
        const ent = wasm.dwg_object_to_entity(obj);
        const owner = wasm.dwg_ref_get_absref(wasm.dwg_object_entity_get_ownerhandle(ent));
        out.vertices.push({ owner: Number(owner), x: p.x, y: p.y, z: p.z });
      }
    }
    out.linetypes = names(db.tables.LTYPE);
    out.styles = names(db.tables.STYLE);
    out.blocks = names(db.tables.BLOCK_RECORD);
    out.dimstyles = names(db.tables.DIMSTYLE);
    out.extents = { min: db.header.EXTMIN, max: db.header.EXTMAX };
    out.vports = Object.fromEntries((db.tables.VPORT.entries || []).map((v) =>
      [v.name, { center: v.center, viewHeight: v.viewHeight, aspectRatio: v.aspectRatio }]));
    const brief = (e) => {
      const r = { type: e.type, layer: e.layer };
      for (const k of ['startPoint', 'endPoint', 'center', 'radius', 'startAngle', 'endAngle',
        'position', 'insertionPoint', 'text', 'height', 'name', 'subclassMarker', 'dimensionType',
        'definitionPoint', 'textPoint', 'vertices', 'corner1', 'corner2', 'corner3', 'corner4',
        'xScale', 'yScale', 'zScale', 'rotation', 'color', 'colorIndex', 'lineType', 'styleName',
        'textHeight', 'halign', 'valign', 'extrusionDirection']) {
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
