// One field table per object: the order, bit code and DXF group of every field of the R13
// format, written once as a function template over a visitor. BitWriter-, BitReader- and
// dump visitors (codec.cpp) give the writer, the reader and dwgdump from the same table.
//
// Visitor calls: b, bb, bits4, rc, bs, bl, bd, rd, rd2, bd3, tv take (name, field, dxf);
// h(name, handle value, code, dxf) goes to the object's handle stream.
#pragma once

#include <cstdint>

#include "model.h"

namespace txdwg {

// ---- header variables, in file order ---------------------------------------------------
struct HeaderRefs {
    // Handle values of the header's handle fields, each filled or written by exactly one v.h call
    // in VisitHeader; zero until set.
    std::uint32_t vx_current = 0, handseed = 0, clayer = 0, textstyle = 0, celtype = 0,
                  dimstyle = 0, cmlstyle = 0, pucsname = 0, ucsname = 0, dimtxsty = 0;
    // Handles of the table control objects, visited with handle code 3 near the end of the header.
    std::uint32_t block_ctrl = 0, layer_ctrl = 0, style_ctrl = 0, ltype_ctrl = 0,
                  view_ctrl = 0, ucs_ctrl = 0, vport_ctrl = 0, appid_ctrl = 0,
                  dimstyle_ctrl = 0, vx_ctrl = 0;
    std::uint32_t dict_group = 0, dict_mlinestyle = 0, dict_named = 0;
    std::uint32_t ps_block = 0, ms_block = 0, ltype_bylayer = 0, ltype_byblock = 0,
                  ltype_continuous = 0;
};

// `r14`: the AC1014 layout (four more values at the end).
template <class V>
void VisitHeader(V& v, HeaderVars& x, HeaderRefs& r, bool r14 = false) {
    // The order of these calls is the file order. The reader takes bits in this sequence and the
    // writer emits them the same way, so adding, dropping or reordering a call changes the format
    // as well as the dump's keys. The last argument is the DXF group, where 0 marks a value with
    // none.
    v.bd("unit1_ratio", x.unit1, 0);
    v.bd("unit2_ratio", x.unit2, 0);
    v.bd("unit3_ratio", x.unit3, 0);
    v.bd("unit4_ratio", x.unit4, 0);
    v.tv("unit1_name", x.unit1_name, 0);
    v.tv("unit2_name", x.unit2_name, 0);
    v.tv("unit3_name", x.unit3_name, 0);
    v.tv("unit4_name", x.unit4_name, 0);
    // Values of unknown meaning are still visited so they round-trip unchanged.
    v.bl("unknown_8", x.unknown8, 0);
    v.bl("unknown_9", x.unknown9, 0);
    v.bs("unknown_10", x.unknown10, 0);
    // Handle fields go to the handle stream in the same call order as the data fields. Here the
    // code passed is 5.
    v.h("VX_TABLE_RECORD", r.vx_current, 5, 0);
    v.b("DIMASO", x.dimaso, 70);
    v.b("DIMSHO", x.dimsho, 70);
    v.b("DIMSAV", x.dimsav, 70);
    v.b("PLINEGEN", x.plinegen, 70);
    v.b("ORTHOMODE", x.orthomode, 70);
    v.b("REGENMODE", x.regenmode, 70);
    v.b("FILLMODE", x.fillmode, 70);
    v.b("QTEXTMODE", x.qtextmode, 70);
    v.b("PSLTSCALE", x.psltscale, 70);
    v.b("LIMCHECK", x.limcheck, 70);
    v.b("BLIPMODE", x.blipmode, 70);
    v.b("USRTIMER", x.usrtimer, 70);
    v.b("SKPOLY", x.skpoly, 70);
    v.b("ANGDIR", x.angdir, 70);
    v.b("SPLFRAME", x.splframe, 70);
    v.b("ATTREQ", x.attreq, 70);
    v.b("ATTDIA", x.attdia, 70);
    v.b("MIRRTEXT", x.mirrtext, 70);
    v.b("WORLDVIEW", x.worldview, 70);
    v.b("WIREFRAME", x.wireframe, 0);
    v.b("TILEMODE", x.tilemode, 70);
    v.b("PLIMCHECK", x.plimcheck, 70);
    v.b("VISRETAIN", x.visretain, 70);
    v.b("DELOBJ", x.delobj, 70);
    v.b("DISPSILH", x.dispsilh, 70);
    v.b("PELLIPSE", x.pellipse, 70);
    // From here on come the 16-bit values; the booleans above are single bits.
    v.bs("PROXYGRAPHICS", x.proxygraphics, 70);
    v.bs("DRAGMODE", x.dragmode, 70);
    v.bs("TREEDEPTH", x.treedepth, 70);
    v.bs("LUNITS", x.lunits, 70);
    v.bs("LUPREC", x.luprec, 70);
    v.bs("AUNITS", x.aunits, 70);
    v.bs("AUPREC", x.auprec, 70);
    v.bs("OSMODE", x.osmode, 70);
    v.bs("ATTMODE", x.attmode, 70);
    v.bs("COORDS", x.coords, 70);
    v.bs("PDMODE", x.pdmode, 70);
    v.bs("PICKSTYLE", x.pickstyle, 70);
    v.bs("USERI1", x.useri[0], 70);
    v.bs("USERI2", x.useri[1], 70);
    v.bs("USERI3", x.useri[2], 70);
    v.bs("USERI4", x.useri[3], 70);
    v.bs("USERI5", x.useri[4], 70);
    v.bs("SPLINESEGS", x.splinesegs, 70);
    v.bs("SURFU", x.surfu, 70);
    v.bs("SURFV", x.surfv, 70);
    v.bs("SURFTYPE", x.surftype, 70);
    v.bs("SURFTAB1", x.surftab1, 70);
    v.bs("SURFTAB2", x.surftab2, 70);
    v.bs("SPLINETYPE", x.splinetype, 70);
    v.bs("SHADEDGE", x.shadedge, 70);
    v.bs("SHADEDIF", x.shadedif, 70);
    v.bs("UNITMODE", x.unitmode, 70);
    v.bs("MAXACTVP", x.maxactvp, 70);
    v.bs("ISOLINES", x.isolines, 70);
    v.bs("CMLJUST", x.cmljust, 70);
    v.bs("TEXTQLTY", x.textqlty, 70);
    v.bd("LTSCALE", x.ltscale, 40);
    v.bd("TEXTSIZE", x.textsize, 40);
    v.bd("TRACEWID", x.tracewid, 40);
    v.bd("SKETCHINC", x.sketchinc, 40);
    v.bd("FILLETRAD", x.filletrad, 40);
    v.bd("THICKNESS", x.thickness, 40);
    v.bd("ANGBASE", x.angbase, 50);
    v.bd("PDSIZE", x.pdsize, 40);
    v.bd("PLINEWID", x.plinewid, 40);
    v.bd("USERR1", x.userr[0], 40);
    v.bd("USERR2", x.userr[1], 40);
    v.bd("USERR3", x.userr[2], 40);
    v.bd("USERR4", x.userr[3], 40);
    v.bd("USERR5", x.userr[4], 40);
    v.bd("CHAMFERA", x.chamfera, 40);
    v.bd("CHAMFERB", x.chamferb, 40);
    v.bd("CHAMFERC", x.chamferc, 40);
    v.bd("CHAMFERD", x.chamferd, 40);
    v.bd("FACETRES", x.facetres, 40);
    v.bd("CMLSCALE", x.cmlscale, 40);
    v.bd("CELTSCALE", x.celtscale, 40);
    v.tv("MENU", x.menu, 1);
    // Each date is two BL values, days then milliseconds, dumped under the ".days" and ".ms" keys.
    v.bl("TDCREATE.days", x.tdcreate[0], 40);
    v.bl("TDCREATE.ms", x.tdcreate[1], 40);
    v.bl("TDUPDATE.days", x.tdupdate[0], 40);
    v.bl("TDUPDATE.ms", x.tdupdate[1], 40);
    v.bl("TDINDWG.days", x.tdindwg[0], 40);
    v.bl("TDINDWG.ms", x.tdindwg[1], 40);
    v.bl("TDUSRTIMER.days", x.tdusrtimer[0], 40);
    v.bl("TDUSRTIMER.ms", x.tdusrtimer[1], 40);
    v.bs("CECOLOR", x.cecolor, 62);
    // HANDSEED is visited with handle code 0 and DXF group 5, unlike the code-5 references that
    // follow it.
    v.h("HANDSEED", r.handseed, 0, 5);
    v.h("CLAYER", r.clayer, 5, 8);
    v.h("TEXTSTYLE", r.textstyle, 5, 7);
    v.h("CELTYPE", r.celtype, 5, 6);
    v.h("DIMSTYLE", r.dimstyle, 5, 2);
    v.h("CMLSTYLE", r.cmlstyle, 5, 2);
    // Paper-space base, extents and limits come before their model-space counterparts. Limits are
    // visited as raw 2D doubles (rd2), while the other points are 3D bit doubles.
    v.bd3("PINSBASE", x.pinsbase, 10);
    v.bd3("PEXTMIN", x.pextmin, 10);
    v.bd3("PEXTMAX", x.pextmax, 10);
    v.rd2("PLIMMIN", x.plimmin, 10);
    v.rd2("PLIMMAX", x.plimmax, 10);
    v.bd("PELEVATION", x.pelevation, 40);
    v.bd3("PUCSORG", x.pucsorg, 10);
    v.bd3("PUCSXDIR", x.pucsxdir, 10);
    v.bd3("PUCSYDIR", x.pucsydir, 10);
    v.h("PUCSNAME", r.pucsname, 5, 2);
    v.bd3("INSBASE", x.insbase, 10);
    v.bd3("EXTMIN", x.extmin, 10);
    v.bd3("EXTMAX", x.extmax, 10);
    v.rd2("LIMMIN", x.limmin, 10);
    v.rd2("LIMMAX", x.limmax, 10);
    v.bd("ELEVATION", x.elevation, 40);
    v.bd3("UCSORG", x.ucsorg, 10);
    v.bd3("UCSXDIR", x.ucsxdir, 10);
    v.bd3("UCSYDIR", x.ucsydir, 10);
    v.h("UCSNAME", r.ucsname, 5, 2);
    v.b("DIMTOL", x.dimtol, 70);
    v.b("DIMLIM", x.dimlim, 70);
    v.b("DIMTIH", x.dimtih, 70);
    v.b("DIMTOH", x.dimtoh, 70);
    v.b("DIMSE1", x.dimse1, 70);
    v.b("DIMSE2", x.dimse2, 70);
    v.b("DIMALT", x.dimalt, 70);
    v.b("DIMTOFL", x.dimtofl, 70);
    v.b("DIMSAH", x.dimsah, 70);
    v.b("DIMTIX", x.dimtix, 70);
    v.b("DIMSOXD", x.dimsoxd, 70);
    v.rc("DIMALTD", x.dimaltd, 70);
    v.rc("DIMZIN", x.dimzin, 70);
    v.b("DIMSD1", x.dimsd1, 70);
    v.b("DIMSD2", x.dimsd2, 70);
    v.rc("DIMTOLJ", x.dimtolj, 70);
    v.rc("DIMJUST", x.dimjust, 70);
    v.rc("DIMFIT", x.dimfit, 70);
    v.b("DIMUPT", x.dimupt, 70);
    v.rc("DIMTZIN", x.dimtzin, 70);
    v.rc("DIMALTZ", x.dimaltz, 70);
    v.rc("DIMALTTZ", x.dimalttz, 70);
    v.rc("DIMTAD", x.dimtad, 70);
    v.bs("DIMUNIT", x.dimunit, 70);
    v.bs("DIMAUNIT", x.dimaunit, 70);
    v.bs("DIMDEC", x.dimdec, 70);
    v.bs("DIMTDEC", x.dimtdec, 70);
    v.bs("DIMALTU", x.dimaltu, 70);
    v.bs("DIMALTTD", x.dimalttd, 70);
    v.h("DIMTXSTY", r.dimtxsty, 5, 7);
    v.bd("DIMSCALE", x.dimscale, 40);
    v.bd("DIMASZ", x.dimasz, 40);
    v.bd("DIMEXO", x.dimexo, 40);
    v.bd("DIMDLI", x.dimdli, 40);
    v.bd("DIMEXE", x.dimexe, 40);
    v.bd("DIMRND", x.dimrnd, 40);
    v.bd("DIMDLE", x.dimdle, 40);
    v.bd("DIMTP", x.dimtp, 40);
    v.bd("DIMTM", x.dimtm, 40);
    v.bd("DIMTXT", x.dimtxt, 40);
    v.bd("DIMCEN", x.dimcen, 40);
    v.bd("DIMTSZ", x.dimtsz, 40);
    v.bd("DIMALTF", x.dimaltf, 40);
    v.bd("DIMLFAC", x.dimlfac, 40);
    v.bd("DIMTVP", x.dimtvp, 40);
    v.bd("DIMTFAC", x.dimtfac, 40);
    v.bd("DIMGAP", x.dimgap, 40);
    v.tv("DIMPOST", x.dimpost, 1);
    v.tv("DIMAPOST", x.dimapost, 1);
    v.tv("DIMBLK", x.dimblk, 1);
    v.tv("DIMBLK1", x.dimblk1, 1);
    v.tv("DIMBLK2", x.dimblk2, 1);
    v.bs("DIMCLRD", x.dimclrd, 70);
    v.bs("DIMCLRE", x.dimclre, 70);
    v.bs("DIMCLRT", x.dimclrt, 70);
    // Every control object handle is visited with code 3, followed by the dictionaries, block
    // records and standard line types with code 5.
    v.h("BLOCK_CONTROL_OBJECT", r.block_ctrl, 3, 0);
    v.h("LAYER_CONTROL_OBJECT", r.layer_ctrl, 3, 0);
    v.h("STYLE_CONTROL_OBJECT", r.style_ctrl, 3, 0);
    v.h("LTYPE_CONTROL_OBJECT", r.ltype_ctrl, 3, 0);
    v.h("VIEW_CONTROL_OBJECT", r.view_ctrl, 3, 0);
    v.h("UCS_CONTROL_OBJECT", r.ucs_ctrl, 3, 0);
    v.h("VPORT_CONTROL_OBJECT", r.vport_ctrl, 3, 0);
    v.h("APPID_CONTROL_OBJECT", r.appid_ctrl, 3, 0);
    v.h("DIMSTYLE_CONTROL_OBJECT", r.dimstyle_ctrl, 3, 0);
    v.h("VX_CONTROL_OBJECT", r.vx_ctrl, 3, 0);
    v.h("DICTIONARY_ACAD_GROUP", r.dict_group, 5, 0);
    v.h("DICTIONARY_ACAD_MLINESTYLE", r.dict_mlinestyle, 5, 0);
    v.h("DICTIONARY_NAMED_OBJECT", r.dict_named, 5, 0);
    v.h("BLOCK_RECORD_PSPACE", r.ps_block, 5, 0);
    v.h("BLOCK_RECORD_MSPACE", r.ms_block, 5, 0);
    v.h("LTYPE_BYLAYER", r.ltype_bylayer, 5, 0);
    v.h("LTYPE_BYBLOCK", r.ltype_byblock, 5, 0);
    v.h("LTYPE_CONTINUOUS", r.ltype_continuous, 5, 0);
    // Only the AC1014 layout carries these four trailing values; without `r14` they are neither
    // read nor written.
    if (r14) {
        v.bs("R14_unknown_1", x.r14_tail[0], 0);
        v.bs("R14_unknown_2", x.r14_tail[1], 0);
        v.bs("R14_unknown_3", x.r14_tail[2], 0);
        v.bs("R14_unknown_4", x.r14_tail[3], 0);
    }
}

// ---- non-entity objects ----------------------------------------------------------------
// Every object is followed in the handle stream by owner (4), reactors (none) and the
// extension dictionary (3, none): codec.cpp writes those; the tables below hold the rest.

struct ControlRec {
    // The stored entry count; the writer emits exactly this many entry handles.
    std::int32_t count = 0;
    std::vector<std::uint32_t> entries;
    std::uint32_t extra1 = 0, extra2 = 0;  // BLOCK: *MODEL_SPACE, *PAPER_SPACE; LTYPE: BYBLOCK, BYLAYER
};

template <class V>
void VisitControl(V& v, unsigned type, ControlRec& c) {
    v.bl("num_entries", c.count, 70);
    // When reading, the vector is resized only if count_ok(count, 8) accepts the count; otherwise
    // it keeps its size. Outside reading it is always resized to the count, so extra entries are
    // dropped and missing ones are written as 0. A negative count gives no entries.
    if (!v.reading() || v.count_ok(c.count, 8)) c.entries.resize(std::size_t(c.count > 0 ? c.count : 0));
    for (auto& e : c.entries) v.h("entry", e, 2, 0);
    // Only block and line-type controls carry two extra handles; every other control type ends
    // after its entries.
    if (type == OT_BLOCK_CONTROL) {
        v.h("model_space", c.extra1, 3, 0);
        v.h("paper_space", c.extra2, 3, 0);
    } else if (type == OT_LTYPE_CONTROL) {
        v.h("byblock", c.extra1, 3, 0);
        v.h("bylayer", c.extra2, 3, 0);
    }
}

// Name and flags shared by every table entry; `xref` is the xref block (none here).
template <class V>
void VisitTableCommon(V& v, std::string& name, bool& xref_ref, std::int16_t& xref_resolved,
                      bool& xref_dep, std::uint32_t& xref) {
    // Every table entry starts with this sequence: name, then the three xref flags, then the xref
    // handle.
    v.tv("name", name, 2);
    v.b("is_xref_ref", xref_ref, 70);
    v.bs("is_xref_resolved", xref_resolved, 70);
    v.b("is_xref_dep", xref_dep, 70);
    v.h("xref", xref, 5, 0);
}

struct TableFlags {
    // Defaults applied to new table entries: xref_ref starts true and everything else starts zero
    // or false.
    bool xref_ref = true;
    std::int16_t xref_resolved = 0;
    bool xref_dep = false;
    std::uint32_t xref = 0;
};

struct BlockHeaderRec {
    std::string name;
    TableFlags t;
    bool anonymous = false, hasattrs = false, xref = false, overlaid = false;
    Vec3 base;
    std::string xref_path;
    std::uint32_t block_entity = 0, first = 0, last = 0, endblk = 0;
};

template <class V>
void VisitBlockHeader(V& v, BlockHeaderRec& x) {
    VisitTableCommon(v, x.name, x.t.xref_ref, x.t.xref_resolved, x.t.xref_dep, x.t.xref);
    v.b("anonymous", x.anonymous, 70);
    v.b("hasattrs", x.hasattrs, 70);
    v.b("blkisxref", x.xref, 70);
    v.b("xrefoverlaid", x.overlaid, 70);
    v.bd3("base_pt", x.base, 10);
    v.tv("xref_pname", x.xref_path, 1);
    v.h("block_entity", x.block_entity, 3, 0);
    if (!x.xref && !x.overlaid) {  // an external reference lists no entities
        // Because these two handles are skipped for an xref or overlaid block, reading such a
        // block leaves first and last at their defaults.
        v.h("first_entity", x.first, 4, 0);
        v.h("last_entity", x.last, 4, 0);
    }
    v.h("endblk_entity", x.endblk, 3, 0);
}

struct LayerRec {
    LayerEntry e;
    TableFlags t;
    // Layer flags are kept as separate booleans, each visited as one bit in this order.
    bool frozen = false, off = false, frozen_new = false, locked = false;
    std::uint32_t ltype = 0;
};

template <class V>
void VisitLayer(V& v, LayerRec& x) {
    VisitTableCommon(v, x.e.name, x.t.xref_ref, x.t.xref_resolved, x.t.xref_dep, x.t.xref);
    v.b("frozen", x.frozen, 70);
    v.b("off", x.off, 70);
    v.b("frozen_in_new", x.frozen_new, 70);
    v.b("locked", x.locked, 70);
    v.bs("color", x.e.color, 62);
    v.h("ltype", x.ltype, 5, 6);
}

struct StyleRec {
    StyleEntry e;
    TableFlags t;
    // Visited as bits right after the common table fields.
    bool shape = false, vertical = false;
};

template <class V>
void VisitStyle(V& v, StyleRec& x) {
    VisitTableCommon(v, x.e.name, x.t.xref_ref, x.t.xref_resolved, x.t.xref_dep, x.t.xref);
    v.b("is_shape", x.shape, 70);
    v.b("is_vertical", x.vertical, 70);
    v.bd("text_size", x.e.fixed_height, 40);
    v.bd("width_factor", x.e.width_factor, 41);
    v.bd("oblique_angle", x.e.oblique_angle, 50);
    v.rc("generation", x.e.generation, 71);
    v.bd("last_height", x.e.last_height, 42);
    v.tv("font_file", x.e.font_file, 3);
    v.tv("bigfont_file", x.e.bigfont_file, 4);
}

struct LtypeRec {
    LineTypeEntry e;
    TableFlags t;
    // Number of dashes, visited as one byte, so at most 255; it drives the size of e.dashes.
    std::uint8_t count = 0;
    // Kept as 256 raw bytes and visited with v.bytes, which the dump visitor ignores.
    std::uint8_t strings_area[256] = {};
};

template <class V>
void VisitLtype(V& v, LtypeRec& x) {
    VisitTableCommon(v, x.e.name, x.t.xref_ref, x.t.xref_resolved, x.t.xref_dep, x.t.xref);
    v.tv("description", x.e.description, 3);
    v.bd("pattern_len", x.e.pattern_length, 40);
    v.rc("alignment", x.e.alignment, 72);
    v.rc("numdashes", x.count, 73);
    // The dash list is resized to count in every mode, so count alone decides how many dash
    // records follow. Only the dash length is stored. The other values live in locals: the writer
    // emits 0, 1 for scale, or 0 handle, and a reader discards what it reads. In the dump each
    // dash assigns the same keys, so the last dash's values remain.
    x.e.dashes.resize(x.count);
    for (double& d : x.e.dashes) {
        std::int16_t shape = 0, shape_flag = 0;
        std::uint32_t style = 0;
        double zero_x = 0, zero_y = 0, scale = 1, rotation = 0;
        v.bd("dash_length", d, 49);
        v.bs("complex_shapecode", shape, 75);
        v.h("style", style, 5, 340);
        v.rd("x_offset", zero_x, 44);
        v.rd("y_offset", zero_y, 45);
        v.bd("scale", scale, 46);
        v.bd("rotation", rotation, 50);
        v.bs("shape_flag", shape_flag, 74);
    }
    // Always 256 bytes, whatever the dash count.
    v.bytes("strings_area", x.strings_area, 256);
}

struct VportRec {
    VportEntry e;
    TableFlags t;
    // View width has no place in VportEntry, so it is kept beside it to round-trip.
    double view_width = 0;
};

template <class V>
void VisitVport(V& v, VportRec& x) {
    VportEntry& e = x.e;
    VisitTableCommon(v, e.name, x.t.xref_ref, x.t.xref_resolved, x.t.xref_dep, x.t.xref);
    // The value visited as VIEWSIZE is kept in view_height.
    v.bd("VIEWSIZE", e.view_height, 40);
    v.bd("view_width", x.view_width, 41);
    v.rd2("VIEWCTR", e.center, 12);
    v.bd3("view_target", e.target, 17);
    v.bd3("VIEWDIR", e.view_dir, 16);
    v.bd("VIEWTWIST", e.twist, 51);
    v.bd("LENSLENGTH", e.lens_length, 42);
    v.bd("FRONTZ", e.front_clip, 43);
    v.bd("BACKZ", e.back_clip, 44);
    // Visited as four bits (bits4), unlike the single-bit flags around it.
    v.bits4("VIEWMODE", e.view_mode, 71);
    v.rd2("lower_left", e.lower_left, 10);
    v.rd2("upper_right", e.upper_right, 11);
    v.b("UCSFOLLOW", e.ucsfollow, 71);
    v.bs("circle_zoom", e.circle_zoom, 72);
    v.b("FASTZOOM", e.fast_zoom, 73);
    // Visited as two bits (bb).
    v.bb("UCSICON", e.ucsicon, 74);
    v.b("GRIDMODE", e.grid_on, 76);
    v.rd2("GRIDUNIT", e.grid_spacing, 15);
    v.b("SNAPMODE", e.snap_on, 75);
    v.b("SNAPSTYLE", e.snap_style, 77);
    v.bs("SNAPISOPAIR", e.snap_isopair, 78);
    v.bd("SNAPANG", e.snap_rotation, 50);
    v.rd2("SNAPBASE", e.snap_base, 13);
    v.rd2("SNAPUNIT", e.snap_spacing, 14);
}

struct AppidRec {
    std::string name;
    TableFlags t;
    // One byte of unknown meaning, kept so it round-trips.
    std::uint8_t unknown = 0;
};

template <class V>
void VisitAppid(V& v, AppidRec& x) {
    VisitTableCommon(v, x.name, x.t.xref_ref, x.t.xref_resolved, x.t.xref_dep, x.t.xref);
    v.rc("unknown", x.unknown, 71);
}

struct DimstyleRec {
    std::string name;
    TableFlags t;
    DimVars d;  // the DIM* values
    std::uint32_t txsty = 0;
};

template <class V>
void VisitDimstyle(V& v, DimstyleRec& x) {
    DimVars& d = x.d;
    VisitTableCommon(v, x.name, x.t.xref_ref, x.t.xref_resolved, x.t.xref_dep, x.t.xref);
    // The same DIM* values as the header, but with the DXF groups of a dimension style entry.
    v.b("DIMTOL", d.dimtol, 71);
    v.b("DIMLIM", d.dimlim, 72);
    v.b("DIMTIH", d.dimtih, 73);
    v.b("DIMTOH", d.dimtoh, 74);
    v.b("DIMSE1", d.dimse1, 75);
    v.b("DIMSE2", d.dimse2, 76);
    v.b("DIMALT", d.dimalt, 170);
    v.b("DIMTOFL", d.dimtofl, 172);
    v.b("DIMSAH", d.dimsah, 173);
    v.b("DIMTIX", d.dimtix, 174);
    v.b("DIMSOXD", d.dimsoxd, 175);
    v.rc("DIMALTD", d.dimaltd, 171);
    v.rc("DIMZIN", d.dimzin, 78);
    v.b("DIMSD1", d.dimsd1, 281);
    v.b("DIMSD2", d.dimsd2, 282);
    v.rc("DIMTOLJ", d.dimtolj, 283);
    v.rc("DIMJUST", d.dimjust, 280);
    v.rc("DIMFIT", d.dimfit, 287);
    v.b("DIMUPT", d.dimupt, 288);
    v.rc("DIMTZIN", d.dimtzin, 284);
    v.rc("DIMALTZ", d.dimaltz, 285);
    v.rc("DIMALTTZ", d.dimalttz, 286);
    v.rc("DIMTAD", d.dimtad, 77);
    v.bs("DIMUNIT", d.dimunit, 270);
    v.bs("DIMAUNIT", d.dimaunit, 275);
    v.bs("DIMDEC", d.dimdec, 271);
    v.bs("DIMTDEC", d.dimtdec, 272);
    v.bs("DIMALTU", d.dimaltu, 273);
    v.bs("DIMALTTD", d.dimalttd, 274);
    v.bd("DIMSCALE", d.dimscale, 40);
    v.bd("DIMASZ", d.dimasz, 41);
    v.bd("DIMEXO", d.dimexo, 42);
    v.bd("DIMDLI", d.dimdli, 43);
    v.bd("DIMEXE", d.dimexe, 44);
    v.bd("DIMRND", d.dimrnd, 45);
    v.bd("DIMDLE", d.dimdle, 46);
    v.bd("DIMTP", d.dimtp, 47);
    v.bd("DIMTM", d.dimtm, 48);
    v.bd("DIMTXT", d.dimtxt, 140);
    v.bd("DIMCEN", d.dimcen, 141);
    v.bd("DIMTSZ", d.dimtsz, 142);
    v.bd("DIMALTF", d.dimaltf, 143);
    v.bd("DIMLFAC", d.dimlfac, 144);
    v.bd("DIMTVP", d.dimtvp, 145);
    v.bd("DIMTFAC", d.dimtfac, 146);
    v.bd("DIMGAP", d.dimgap, 147);
    v.tv("DIMPOST", d.dimpost, 3);
    v.tv("DIMAPOST", d.dimapost, 4);
    v.tv("DIMBLK", d.dimblk, 5);
    v.tv("DIMBLK1", d.dimblk1, 6);
    v.tv("DIMBLK2", d.dimblk2, 7);
    v.bs("DIMCLRD", d.dimclrd, 176);
    v.bs("DIMCLRE", d.dimclre, 177);
    v.bs("DIMCLRT", d.dimclrt, 178);
    // The text style handle comes after all the values, with DXF group 340.
    v.h("DIMTXSTY", x.txsty, 5, 340);
}

struct DictRec {
    std::int32_t count = 0;
    std::uint8_t hard_owner = 0;  // R14 only
    std::vector<std::string> names;
    std::vector<std::uint32_t> items;
};

template <class V>
void VisitDictionary(V& v, DictRec& x, bool r14 = false) {
    v.bl("numitems", x.count, 0);
    // Present only in the R14 layout, between the count and the names.
    if (r14) v.rc("hard_owner", x.hard_owner, 280);
    // Names and items are sized together from the count, with the same count_ok guard as the
    // control objects. All names are visited first and all item handles after them, so name i
    // pairs with item i.
    if (!v.reading() || v.count_ok(x.count, 8)) {
        x.names.resize(std::size_t(x.count > 0 ? x.count : 0));
        x.items.resize(x.names.size());
    }
    for (auto& n : x.names) v.tv("text", n, 3);
    for (auto& h : x.items) v.h("itemhandle", h, 2, 350);
}

// ---- entities: the kind's own fields (common entity data lives in codec.cpp) ----------
template <class V>
void VisitLine(V& v, LineEnt& e) {
    // Line fields, visited after the common entity data that codec.cpp handles.
    v.bd3("start", e.start, 10);
    v.bd3("end", e.end, 11);
    v.bd("thickness", e.thickness, 39);
    v.bd3("extrusion", e.extrusion, 210);
}

template <class V>
void VisitPoint(V& v, PointEnt& e) {
    // The position is visited as three separate bit doubles, so the dump shows keys x, y and z
    // rather than one point.
    v.bd("x", e.pos.x, 10);
    v.bd("y", e.pos.y, 20);
    v.bd("z", e.pos.z, 30);
    v.bd("thickness", e.thickness, 39);
    v.bd3("extrusion", e.extrusion, 210);
    v.bd("x_ang", e.x_ang, 50);
}

template <class V>
void VisitCircle(V& v, CircleEnt& e) {
    v.bd3("center", e.center, 10);
    v.bd("radius", e.radius, 40);
    v.bd("thickness", e.thickness, 39);
    v.bd3("extrusion", e.extrusion, 210);
}

template <class V>
void VisitArc(V& v, ArcEnt& e) {
    // An arc is visited as a circle's fields followed by its two angles.
    VisitCircle(v, e);
    v.bd("start_angle", e.start_angle, 50);
    v.bd("end_angle", e.end_angle, 51);
}

template <class V>
void VisitText(V& v, TextEnt& e, std::uint32_t& style) {
    v.bd("elevation", e.elevation, 30);
    // The insertion and alignment points are 2D; their height is the separate elevation visited
    // above.
    v.rd2("ins_pt", e.ins, 10);
    v.rd2("alignment_pt", e.align, 11);
    v.bd3("extrusion", e.extrusion, 210);
    v.bd("thickness", e.thickness, 39);
    v.bd("oblique_angle", e.oblique, 51);
    v.bd("rotation", e.rotation, 50);
    v.bd("height", e.height, 40);
    v.bd("width_factor", e.width_factor, 41);
    v.tv("text_value", e.text, 1);
    v.bs("generation", e.generation, 71);
    v.bs("horiz_alignment", e.halign, 72);
    v.bs("vert_alignment", e.valign, 73);
    v.h("style", style, 5, 7);
}

template <class V>
void VisitSolid(V& v, SolidEnt& e) {
    v.bd("thickness", e.thickness, 39);
    v.bd("elevation", e.elevation, 38);
    v.rd2("corner1", e.c[0], 10);
    v.rd2("corner2", e.c[1], 11);
    v.rd2("corner3", e.c[2], 12);
    v.rd2("corner4", e.c[3], 13);
    v.bd3("extrusion", e.extrusion, 210);
}

template <class V>
void VisitInsert(V& v, InsertEnt& e, std::uint32_t& block_header) {
    // has_attribs is a local: the writer always emits false, and a reader's value is discarded.
    bool has_attribs = false;
    v.bd3("ins_pt", e.ins, 10);
    v.bd3("scale", e.scale, 41);
    v.bd("rotation", e.rotation, 50);
    v.bd3("extrusion", e.extrusion, 210);
    v.b("has_attribs", has_attribs, 66);
    v.h("block_header", block_header, 5, 2);
}

template <class V>
void VisitVertex(V& v, VertexEnt& e) {
    v.rc("flag", e.flags, 70);
    v.bd3("point", e.pos, 10);
    // A negative start width stands for equal start and end widths.
    double start = (e.start_width != 0 && e.start_width == e.end_width) ? -e.start_width
                                                                       : e.start_width;
    // When reading, `start` is computed first from the old widths, but v.bd then overwrites it
    // with the stored value. Example of writing: widths 0.5 and 0.5 give -0.5 with no end width,
    // while 0.5 and 0.3 give 0.5 and then 0.3. Widths of 0 and 0 are written as 0 and 0.
    v.bd("start_width", start, 40);
    // A negative stored start width means both widths equal its magnitude, and no end width
    // follows in the data.
    if (start < 0) {
        e.start_width = e.end_width = -start;
    } else {
        e.start_width = start;
        v.bd("end_width", e.end_width, 41);
    }
    v.bd("bulge", e.bulge, 42);
    v.bd("tangent_dir", e.tangent_dir, 50);
}

struct PolylineRefs {
    // Handles of the polyline's first and last vertex and of its SEQEND, which are kept outside
    // PolylineEnt.
    std::uint32_t first = 0, last = 0, seqend = 0;
};

template <class V>
void VisitPolyline(V& v, PolylineEnt& e, PolylineRefs& r) {
    v.bs("flag", e.flags, 70);
    v.bs("curve_type", e.curve_type, 75);
    v.bd("start_width", e.start_width, 40);
    v.bd("end_width", e.end_width, 41);
    v.bd("thickness", e.thickness, 39);
    v.bd("elevation", e.elevation, 30);
    v.bd3("extrusion", e.extrusion, 210);
    // The vertex handles use code 4 and the SEQEND handle code 3.
    v.h("first_vertex", r.first, 4, 0);
    v.h("last_vertex", r.last, 4, 0);
    v.h("seqend", r.seqend, 3, 0);
}

struct DimRefs {
    // Dimension style and block handles, visited after the type-specific fields.
    std::uint32_t dimstyle = 0, block = 0;
};

template <class V>
void VisitDimension(V& v, DimensionEnt& e, DimRefs& r) {
    v.bd3("extrusion", e.extrusion, 210);
    v.rd2("text_midpt", e.text_mid, 11);
    v.bd("elevation", e.elevation, 31);
    v.rc("flag", e.flag1, 70);
    v.tv("user_text", e.text, 1);
    v.bd("text_rotation", e.text_rotation, 53);
    v.bd("horiz_dir", e.horiz_dir, 51);
    v.bd3("ins_scale", e.ins_scale, 41);
    v.bd("ins_rotation", e.ins_rotation, 54);
    v.rd2("clone_ins_pt", e.clone_ins, 12);
    // Each dimension type stores its points in its own order. The field names follow the DXF
    // groups, so for two-line angular dimensions the second line's end point goes into p10.
    switch (e.type) {
    case OT_DIM_LINEAR:
        v.bd3("xline1_pt", e.p13, 13);
        v.bd3("xline2_pt", e.p14, 14);
        v.bd3("def_pt", e.p10, 10);
        v.bd("oblique_angle", e.oblique, 52);
        v.bd("dim_rotation", e.dim_rotation, 50);
        break;
    case OT_DIM_ALIGNED:
        v.bd3("xline1_pt", e.p13, 13);
        v.bd3("xline2_pt", e.p14, 14);
        v.bd3("def_pt", e.p10, 10);
        v.bd("oblique_angle", e.oblique, 52);
        break;
    case OT_DIM_ANG2LN:
        v.rd2("arc_pt", e.p16, 16);
        v.bd3("xline1start_pt", e.p13, 13);
        v.bd3("xline1end_pt", e.p14, 14);
        v.bd3("xline2start_pt", e.p15, 15);
        v.bd3("xline2end_pt", e.p10, 10);
        break;
    case OT_DIM_RADIUS:
        v.bd3("def_pt", e.p10, 10);
        v.bd3("first_arc_pt", e.p15, 15);
        v.bd("leader_len", e.leader_len, 40);
        break;
    // Any type not matched above is laid out as a diameter dimension.
    default:  // OT_DIM_DIAMETER
        v.bd3("first_arc_pt", e.p15, 15);
        v.bd3("def_pt", e.p10, 10);
        v.bd("leader_len", e.leader_len, 40);
        break;
    }
    v.h("dimstyle", r.dimstyle, 5, 3);
    v.h("block", r.block, 5, 2);
}

}  // namespace txdwg
