// From parsed objects to the model, and the opening audit.
#include <cstdio>
#include <functional>
#include <set>
#include <unordered_map>

#include "codec.h"

namespace txdwg {

namespace {
// Names of the fixed object types of R13 and R14 (types from 500 up are classes).
constexpr const char* kFixedTypeNames[] = {
    "UNUSED", "TEXT", "ATTRIB", "ATTDEF", "BLOCK", "ENDBLK", "SEQEND", "INSERT", "MINSERT",
    nullptr, "VERTEX", "VERTEX_3D", "VERTEX_MESH", "VERTEX_PFACE", "VERTEX_PFACE_FACE",
    "POLYLINE", "POLYLINE_3D", "ARC", "CIRCLE", "LINE", "DIMENSION_ORDINATE",
    "DIMENSION_LINEAR", "DIMENSION_ALIGNED", "DIMENSION_ANG3PT", "DIMENSION_ANG2LN",
    "DIMENSION_RADIUS", "DIMENSION_DIAMETER", "POINT", "3DFACE", "POLYLINE_PFACE",
    "POLYLINE_MESH", "SOLID", "TRACE", "SHAPE", "VIEWPORT", "ELLIPSE", "SPLINE", "REGION",
    "3DSOLID", "BODY", "RAY", "XLINE", "DICTIONARY", "OLEFRAME", "MTEXT", "LEADER",
    "TOLERANCE", "MLINE", "BLOCK_CONTROL", "BLOCK_HEADER", "LAYER_CONTROL", "LAYER",
    "STYLE_CONTROL", "STYLE", nullptr, nullptr, "LTYPE_CONTROL", "LTYPE", nullptr, nullptr,
    "VIEW_CONTROL", "VIEW", "UCS_CONTROL", "UCS", "VPORT_CONTROL", "VPORT", "APPID_CONTROL",
    "APPID", "DIMSTYLE_CONTROL", "DIMSTYLE", "VX_CONTROL", "VX_TABLE_RECORD", "GROUP",
    "MLINESTYLE", "OLE2FRAME", "DUMMY", "LONG_TRANSACTION", "LWPOLYLINE", "HATCH", "XRECORD",
    "PLACEHOLDER", "VBA_PROJECT", "LAYOUT"};
// Counts every slot of the table, the nullptr holes included, so an index below kFixedTypes is a
// valid lookup and the slot number equals the type number.
constexpr unsigned kFixedTypes = sizeof kFixedTypeNames / sizeof kFixedTypeNames[0];
}  // namespace

// Returns the table name only for a nonzero type below kFixedTypes whose slot is filled; type 9 (a
// nullptr hole) gives "UNKNOWN". Outside the table only 0x1F2 and 0x1F3 have names, so class
// numbers from 500 up also give "UNKNOWN" here.
const char* ObjTypeName(unsigned type) {
    if (type < kFixedTypes && type != 0 && kFixedTypeNames[type]) return kFixedTypeNames[type];
    if (type == 0x1F2) return "PROXY_ENTITY";
    if (type == 0x1F3) return "PROXY_OBJECT";
    return "UNKNOWN";
}

// Class types (500 and up) take the DXF name of the first class whose number, cut to 16 bits,
// equals the type; an empty name gives a made-up one such as "CLASS_501". A class type with no
// matching class falls through to ObjTypeName and comes back as "UNKNOWN".
std::string TypeName(const ParsedFile& f, unsigned type) {
    if (type >= 500)
        for (const auto& c : f.classes)
            if (unsigned(std::uint16_t(c.number)) == type) return c.dxf_name.empty() ? "CLASS_" + std::to_string(type) : c.dxf_name;
    return ObjTypeName(type);
}

// For class types the answer comes from the first matching class's item_class_id: an entity class
// has 0x1F2, and a type with no class counts as no entity.
bool IsEntityType(const ParsedFile& f, unsigned type) {
    if (type >= 500) {
        if (type == 0x1F2) return true;
        for (const auto& c : f.classes)
            if (unsigned(std::uint16_t(c.number)) == type) return c.item_class_id == 0x1F2;
        return false;
    }
    // Fixed entity types by table slot: 1 to 0x29 (TEXT to XLINE), 0x2B to 0x2F (OLEFRAME to
    // MLINE), then OLE2FRAME, LWPOLYLINE and HATCH; DICTIONARY (0x2A) and the table types are not
    // entities.
    return (type >= 1 && type <= 0x29) || (type >= 0x2B && type <= 0x2F) || type == 0x4A ||
           type == 0x4D || type == 0x4E;
}

// Uppercase hex without leading zeros, such as 0x1F giving "1F" and 0 giving "0"; 16 bytes hold
// the eight digits of any 32-bit handle.
std::string HandleText(std::uint32_t handle) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", unsigned(handle));
    return buf;
}

namespace {
struct CodePage {
    const char* name;
    std::int16_t number;
};
// The file header's code page numbers.
constexpr CodePage kCodePages[] = {
    {"ANSI_1252", 30}, {"ANSI_932", 38}, {"mac-roman", 23}, {"ASCII", 1},
    {"ISO8859-1", 2},  {"DOS932", 22},   {"ANSI_1250", 28}, {"ANSI_1251", 29},
    {"ANSI_936", 39},  {"ANSI_949", 40}, {"ANSI_950", 41},
};

// Compares with only the ASCII letters a to z uppercased, so "ansi_1252" matches "ANSI_1252". Both
// strings must end at the same index: "ANSI_125" fails because b still has a character left.
bool SameNameIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}
}  // namespace

// The first table entry whose name matches wins; -1 means the name is not in the table.
std::int16_t CodePageFromName(const std::string& name) {
    for (const auto& c : kCodePages)
        if (SameNameIgnoringCase(name, c.name)) return c.number;
    return -1;
}

// Looks up by number, first match in table order; an unknown number gives an empty name, not
// nullptr.
const char* CodePageName(std::int16_t number) {
    for (const auto& c : kCodePages)
        if (c.number == number) return c.name;
    return "";
}

namespace {

}  // namespace

// Gives the shared entity data of a parsed object, or nullptr for any object that is not an entity
// (table entries, opaque non-entities). The chain walks in entities() and Audit treat nullptr as a
// break in the chain.
const EntityCommon* Common(const ParsedObject& o) {
    if (const auto* x = std::get_if<EntityRec>(&o.rec)) return &x->c;
    if (const auto* x = std::get_if<OpaqueRec>(&o.rec)) return x->entity ? &x->c : nullptr;
    return nullptr;
}

namespace {

// Copies the geometry through its concrete type; every type not listed is copied as a
// DimensionEnt, so any geometry reaching here must be one of the listed kinds or a DimensionEnt.
std::unique_ptr<Entity> CloneGeometry(const Entity& e) {
    switch (e.type) {
    case OT_LINE: return std::make_unique<LineEnt>(static_cast<const LineEnt&>(e));
    case OT_POINT: return std::make_unique<PointEnt>(static_cast<const PointEnt&>(e));
    case OT_CIRCLE: return std::make_unique<CircleEnt>(static_cast<const CircleEnt&>(e));
    case OT_ARC: return std::make_unique<ArcEnt>(static_cast<const ArcEnt&>(e));
    case OT_TEXT: return std::make_unique<TextEnt>(static_cast<const TextEnt&>(e));
    case OT_SOLID: return std::make_unique<SolidEnt>(static_cast<const SolidEnt&>(e));
    case OT_INSERT: return std::make_unique<InsertEnt>(static_cast<const InsertEnt&>(e));
    case OT_VERTEX_2D: return std::make_unique<VertexEnt>(static_cast<const VertexEnt&>(e));
    case OT_POLYLINE_2D: return std::make_unique<PolylineEnt>(static_cast<const PolylineEnt&>(e));
    default: return std::make_unique<DimensionEnt>(static_cast<const DimensionEnt&>(e));
    }
}

// Turns parsed records into the Drawing. run() fills the tables first and records, for each
// handle, the index its entry gets in the model. The block conversion that follows resolves entity
// references through those maps, so the tables must be done before any block is converted.
class Builder {
public:
    Builder(const ParsedFile& f, Drawing& d) : f_(f), d_(d) {}
    bool run(std::string& error);

private:
    // Null when the handle is absent, when the object has another type, or when its record holds
    // another alternative than R.
    template <class R>
    const R* get(std::uint32_t h, std::uint16_t type) const {
        auto it = f_.objects.find(h);
        if (it == f_.objects.end() || it->second.type != type) return nullptr;
        return std::get_if<R>(&it->second.rec);
    }
    const ControlRec* control(std::uint32_t h, std::uint16_t type, const char* what);
    // Keeps only the first message, so the reported error is the earliest failure; always returns
    // false so callers can write return fail(...).
    bool fail(std::string m) {
        if (err_.empty()) err_ = std::move(m);
        return false;
    }
    bool entities(std::uint32_t handle, const BlockHeaderRec& hdr, Block& b);
    bool convert(const ParsedObject& o, const EntityRec& x, std::unique_ptr<Entity>& out);

    const ParsedFile& f_;
    Drawing& d_;
    std::string err_;
    // Handle to model index. ltype_ also maps the BYLAYER entry to -1 and the BYBLOCK entry to -2;
    // block_ indexes match d_.blocks.
    std::unordered_map<std::uint32_t, std::int16_t> layer_, ltype_, style_, block_;
};

const ControlRec* Builder::control(std::uint32_t h, std::uint16_t type, const char* what) {
    const ControlRec* c = get<ControlRec>(h, type);
    if (!c) fail(std::string("the drawing has no ") + what + " table");
    return c;
}

bool Builder::convert(const ParsedObject& o, const EntityRec& x, std::unique_ptr<Entity>& out) {
    // An entity whose parsed record has no geometry cannot be put into the model, and the whole
    // build stops.
    if (!x.geom) return fail("entity " + std::to_string(o.handle) + " cannot stand in a block");
    out = CloneGeometry(*x.geom);
    out->handle = o.handle;
    // Unlike an LWPOLYLINE in entities(), an unknown layer here is an error rather than a fallback
    // to layer 0.
    auto ly = layer_.find(x.c.layer);
    if (ly == layer_.end())
        return fail("entity " + std::to_string(o.handle) + " refers to a layer that does not exist");
    out->layer = ly->second;
    // BYLAYER needs no lookup and takes -1, the same value the BYLAYER table entry maps to; an
    // explicit reference to the BYBLOCK entry comes out as -2 through ltype_.
    if (x.c.isbylayerlt) {
        out->linetype = -1;
    } else {
        auto lt = ltype_.find(x.c.ltype);
        if (lt == ltype_.end())
            return fail("entity " + std::to_string(o.handle) + " refers to a line type that does not exist");
        out->linetype = lt->second;
    }
    out->color = x.c.color;
    switch (o.type) {
    case OT_TEXT: {
        auto st = style_.find(x.ref1);
        if (st == style_.end())
            return fail("text " + std::to_string(o.handle) + " refers to a style that does not exist");
        static_cast<TextEnt&>(*out).style = st->second;
        break;
    }
    case OT_INSERT: case OT_DIM_LINEAR: case OT_DIM_ALIGNED: case OT_DIM_ANG2LN:
    case OT_DIM_RADIUS: case OT_DIM_DIAMETER: {
        // An INSERT names its block in ref1; a dimension keeps its dimension style in ref1 (as
        // Audit checks) and its block in ref2.
        std::uint32_t bh = o.type == OT_INSERT ? x.ref1 : x.ref2;
        auto bl = block_.find(bh);
        if (bl == block_.end())
            return fail("entity " + std::to_string(o.handle) + " refers to a block that does not exist");
        if (o.type == OT_INSERT) static_cast<InsertEnt&>(*out).block = bl->second;
        else static_cast<DimensionEnt&>(*out).block = bl->second;
        break;
    }
    case OT_POLYLINE_2D: {
        auto& pl = static_cast<PolylineEnt&>(*out);
        pl.open = false;
        std::uint32_t h = x.pl.first;
        std::size_t guard = 0;
        // Follows next links from the first vertex and stops after the last. A zero link also ends
        // the walk, and a first handle of 0 leaves the polyline without vertices. The guard stops
        // a cyclic chain after as many steps as there are objects.
        while (h) {
            auto it = f_.objects.find(h);
            if (it == f_.objects.end() || it->second.type != OT_VERTEX_2D || ++guard > f_.objects.size())
                return fail("polyline " + std::to_string(o.handle) + " has a broken vertex chain");
            const auto& vx = std::get<EntityRec>(it->second.rec);
            pl.vertices.push_back(static_cast<const VertexEnt&>(*vx.geom));
            // The copied vertex takes its handle from the chain position, as entities set theirs
            // in convert.
            pl.vertices.back().handle = h;
            if (h == x.pl.last) break;
            h = vx.c.next;
        }
        // The SEQEND must exist as a SEQEND entity record even though the model keeps only its
        // handle.
        if (!get<EntityRec>(x.pl.seqend, OT_SEQEND))
            return fail("polyline " + std::to_string(o.handle) + " has no SEQEND");
        pl.seqend_handle = x.pl.seqend;
        break;
    }
    default: break;
    }
    return true;
}

bool Builder::entities(std::uint32_t handle, const BlockHeaderRec& hdr, Block& b) {
    b.handle = handle;
    b.name = hdr.name;
    // Block flag bits: 1 anonymous, 2 has attributes, 4 external reference, 8 overlaid; an
    // anonymous overlaid xref gives 13.
    b.flags = std::int16_t((hdr.anonymous ? 1 : 0) | (hdr.hasattrs ? 2 : 0) |
                           (hdr.xref ? 4 : 0) | (hdr.overlaid ? 8 : 0));
    b.base = hdr.base;
    b.xref_path = hdr.xref_path;
    std::uint32_t h = hdr.first;
    std::size_t guard = 0;
    while (h) {
        auto it = f_.objects.find(h);
        // Opaque entities may stand in the chain, as Common gives their shared data; a missing
        // object or a non-entity breaks the chain.
        const EntityCommon* c = it == f_.objects.end() ? nullptr : Common(it->second);
        if (!c || ++guard > f_.objects.size())
            return fail("block " + hdr.name + " has a broken entity chain at " + HandleText(h));
        if (const EntityRec* x = std::get_if<EntityRec>(&it->second.rec)) {
            std::unique_ptr<Entity> e;
            if (!convert(it->second, *x, e)) return false;
            b.entities.push_back(std::move(e));
        } else if (const auto* op = std::get_if<OpaqueRec>(&it->second.rec); op && op->as_polyline) {
            // an LWPOLYLINE: the model holds the POLYLINE it stands for, a new object
            auto pl = std::make_unique<PolylineEnt>(*op->as_polyline);
            auto ly = layer_.find(c->layer);
            pl->layer = ly == layer_.end() ? 0 : ly->second;
            auto lt = c->isbylayerlt ? ltype_.end() : ltype_.find(c->ltype);
            pl->linetype = c->isbylayerlt ? -1 : (lt == ltype_.end() ? -1 : lt->second);
            for (auto& v : pl->vertices) {
                v.layer = pl->layer;
                v.linetype = pl->linetype;
            }
            b.entities.push_back(std::move(pl));
        } else {
            // An entity that is not modelled keeps its place as a pair (number of modelled
            // entities before it, handle); with two converted entities ahead of it the pair is (2,
            // h).
            b.foreign.emplace_back(b.entities.size(), h);
        }
        // The last entity ends the walk even if its next link is not zero; a zero link before it
        // also ends it, without an error.
        if (h == hdr.last) break;
        h = c->next;
    }
    return true;
}

bool Builder::run(std::string& error) {
    // All paths go through this lambda so that err_ is handed to the caller in a single place.
    bool ok = [&] {
        d_.vars = f_.vars;
        const HeaderRefs& r = f_.refs;
        // All seven tables are looked up before any check, so err_ names the first one missing in
        // this order, the line types first.
        const ControlRec* lt = control(r.ltype_ctrl, OT_LTYPE_CONTROL, "line type");
        const ControlRec* ly = control(r.layer_ctrl, OT_LAYER_CONTROL, "layer");
        const ControlRec* st = control(r.style_ctrl, OT_STYLE_CONTROL, "text style");
        const ControlRec* vp = control(r.vport_ctrl, OT_VPORT_CONTROL, "viewport");
        const ControlRec* ap = control(r.appid_ctrl, OT_APPID_CONTROL, "application");
        const ControlRec* ds = control(r.dimstyle_ctrl, OT_DIMSTYLE_CONTROL, "dimension style");
        const ControlRec* bk = control(r.block_ctrl, OT_BLOCK_CONTROL, "block");
        if (!lt || !ly || !st || !vp || !ap || !ds || !bk) return false;
        // In the line-type control extra2 is BYLAYER and extra1 is BYBLOCK, the pairing Audit also
        // checks; real entries get indexes 0, 1, 2 in table order.
        ltype_[lt->extra2] = -1;  // BYLAYER
        ltype_[lt->extra1] = -2;  // BYBLOCK
        for (std::uint32_t h : lt->entries) {
            if (h == 0) continue;  // a deleted entry's place
            const LtypeRec* x = get<LtypeRec>(h, OT_LTYPE);
            if (!x) return fail("the line-type table lists a missing entry");
            ltype_[h] = std::int16_t(d_.linetypes.size());
            d_.linetypes.push_back(x->e);
            d_.linetypes.back().handle = h;
        }
        for (std::uint32_t h : ly->entries) {
            if (h == 0) continue;  // a deleted entry's place
            const LayerRec* x = get<LayerRec>(h, OT_LAYER);
            if (!x) return fail("the layer table lists a missing entry");
            LayerEntry e = x->e;
            // Layer flag bits: 1 frozen, 2 frozen_new, 4 locked.
            e.flags = std::uint8_t((x->frozen ? 1 : 0) | (x->frozen_new ? 2 : 0) | (x->locked ? 4 : 0));
            auto l = ltype_.find(x->ltype);
            // A layer's line type must be a real entry: unknown handles and the BYLAYER or BYBLOCK
            // entries (negative indexes) become index 0, which is why line types are built before
            // layers.
            e.linetype = l == ltype_.end() || l->second < 0 ? 0 : l->second;
            layer_[h] = std::int16_t(d_.layers.size());
            e.handle = h;
            d_.layers.push_back(e);
        }
        for (std::uint32_t h : st->entries) {
            if (h == 0) continue;  // a deleted entry's place
            const StyleRec* x = get<StyleRec>(h, OT_STYLE);
            if (!x) return fail("the text-style table lists a missing entry");
            StyleEntry e = x->e;
            // Style flag bits: 1 shape file, 4 vertical text.
            e.flags = std::uint8_t((x->shape ? 1 : 0) | (x->vertical ? 4 : 0));
            style_[h] = std::int16_t(d_.styles.size());
            e.handle = h;
            d_.styles.push_back(e);
        }
        for (std::uint32_t h : vp->entries) {
            if (h == 0) continue;  // a deleted entry's place
            const VportRec* x = get<VportRec>(h, OT_VPORT);
            if (!x) return fail("the viewport table lists a missing entry");
            VportEntry e = x->e;
            // The aspect ratio is width over height, for example 20 by 10 giving 2; a zero height
            // gives 0 instead of a division by zero.
            e.aspect_ratio = e.view_height != 0 ? x->view_width / e.view_height : 0;
            e.handle = h;
            d_.vports.push_back(e);
        }
        // Applications and dimension styles are kept as names only, with no handle map, since
        // convert resolves no references to them.
        d_.appids.clear();
        for (std::uint32_t h : ap->entries) {
            if (h == 0) continue;  // a deleted entry's place
            const AppidRec* x = get<AppidRec>(h, OT_APPID);
            if (!x) return fail("the application table lists a missing entry");
            d_.appids.push_back(x->name);
        }
        d_.dimstyles.clear();
        for (std::uint32_t h : ds->entries) {
            if (h == 0) continue;  // a deleted entry's place
            const DimstyleRec* x = get<DimstyleRec>(h, OT_DIMSTYLE);
            if (!x) return fail("the dimension-style table lists a missing entry");
            d_.dimstyles.push_back(x->name);
        }
        std::vector<std::pair<std::uint32_t, const BlockHeaderRec*>> headers;
        for (std::uint32_t h : bk->entries) {
            if (h == 0) continue;  // a deleted entry's place
            const BlockHeaderRec* x = get<BlockHeaderRec>(h, OT_BLOCK_HEADER);
            if (!x) return fail("the block table lists a missing entry");
            // Every listed block gets its index before any entity is converted, so an INSERT may
            // name a block that comes later in the table.
            block_[h] = std::int16_t(headers.size());
            headers.emplace_back(h, x);
        }
        // extra1 of the block control is model space and extra2 paper space; they need not be in
        // the entry list and go to their own Drawing members.
        const BlockHeaderRec* ms = get<BlockHeaderRec>(bk->extra1, OT_BLOCK_HEADER);
        const BlockHeaderRec* ps = get<BlockHeaderRec>(bk->extra2, OT_BLOCK_HEADER);
        if (!ms || !ps) return fail("the drawing has no model space or paper space");
        // Each object for which opaque() holds is listed as its type name and handle, for example
        // "CLASS_500 1F".
        for (const auto& [h, o] : f_.objects)
            if (o.opaque()) d_.not_modelled.push_back(TypeName(f_, o.type) + " " + HandleText(h));
        // Sizing d_.blocks first lets each header fill the block at its block_ index.
        d_.blocks.resize(headers.size());
        for (std::size_t i = 0; i < headers.size(); ++i)
            if (!entities(headers[i].first, *headers[i].second, d_.blocks[i])) return false;
        return entities(bk->extra1, *ms, d_.model_space) && entities(bk->extra2, *ps, d_.paper_space);
    }();
    // error is written only when the build fails and is left as it was on success.
    if (!ok) error = err_;
    return ok;
}

}  // namespace

bool BuildDrawing(const ParsedFile& f, Drawing& d, std::string& error) {
    return Builder(f, d).run(error);
}

// Checks cross-references and adds a message to f.problems for each fault without stopping. The
// result is true only when f.problems is empty, so messages already in the list also make it
// false.
bool Audit(ParsedFile& f) {
    auto& p = f.problems;
    // -1 means the handle is not in the object map; real types are never negative.
    auto type_of = [&](std::uint32_t h) -> int {
        auto it = f.objects.find(h);
        return it == f.objects.end() ? -1 : it->second.type;
    };
    // A zero handle is reported only when null_ok is false; an empty type list accepts an object
    // of any type. Header variables pass 0 as the source, so their messages start with "0: ".
    auto expect = [&](std::uint32_t from, const char* what, std::uint32_t h,
                      std::initializer_list<unsigned> types, bool null_ok) {
        if (h == 0) {
            if (!null_ok) p.push_back(HandleText(from) + ": " + what + " is missing");
            return;
        }
        int t = type_of(h);
        if (t < 0) {
            p.push_back(HandleText(from) + ": " + what + " " + HandleText(h) +
                        " is not in the object map");
            return;
        }
        if (types.size() == 0) return;
        for (unsigned x : types)
            if (unsigned(t) == x) return;
        p.push_back(HandleText(from) + ": " + what + " " + HandleText(h) + " is a " +
                    TypeName(f, unsigned(t)));
    };
    const HeaderRefs& r = f.refs;
    std::uint32_t max_handle = 0;
    for (const auto& [h, o] : f.objects) max_handle = std::max(max_handle, h);
    // The handle seed must lie above every used handle: with a largest handle of 0x2F a seed of
    // 0x2F is reported.
    if (r.handseed <= max_handle)
        p.push_back("HANDSEED " + HandleText(r.handseed) + " is not above every handle (" +
                    HandleText(max_handle) + ")");
    // Only the current layer must be set; text style, line type and dimension style may be zero.
    expect(0, "CLAYER", r.clayer, {OT_LAYER}, false);
    expect(0, "TEXTSTYLE", r.textstyle, {OT_STYLE}, true);
    expect(0, "CELTYPE", r.celtype, {OT_LTYPE}, true);
    expect(0, "DIMSTYLE", r.dimstyle, {OT_DIMSTYLE}, true);
    const std::pair<std::uint32_t, std::uint16_t> controls[] = {
        {r.block_ctrl, OT_BLOCK_CONTROL}, {r.layer_ctrl, OT_LAYER_CONTROL},
        {r.style_ctrl, OT_STYLE_CONTROL}, {r.ltype_ctrl, OT_LTYPE_CONTROL},
        {r.view_ctrl, OT_VIEW_CONTROL},   {r.ucs_ctrl, OT_UCS_CONTROL},
        {r.vport_ctrl, OT_VPORT_CONTROL}, {r.appid_ctrl, OT_APPID_CONTROL},
        {r.dimstyle_ctrl, OT_DIMSTYLE_CONTROL}, {r.vx_ctrl, OT_VX_CONTROL}};
    static const std::unordered_map<unsigned, unsigned> kEntryType = {
        {OT_BLOCK_CONTROL, OT_BLOCK_HEADER}, {OT_LAYER_CONTROL, OT_LAYER},
        {OT_STYLE_CONTROL, OT_STYLE},        {OT_LTYPE_CONTROL, OT_LTYPE},
        {OT_VPORT_CONTROL, OT_VPORT},        {OT_APPID_CONTROL, OT_APPID},
        {OT_DIMSTYLE_CONTROL, OT_DIMSTYLE},  {OT_VIEW_CONTROL, OT_VIEW},
        {OT_UCS_CONTROL, OT_UCS},            {OT_VX_CONTROL, OT_VX_TABLE_RECORD}};
    for (const auto& [h, t] : controls) {
        // A missing or mistyped control is reported here and then skipped, so its entries are not
        // checked.
        expect(0, ObjTypeName(t), h, {t}, false);
        auto it = f.objects.find(h);
        if (it == f.objects.end() || it->second.type != t) continue;
        const auto& c = std::get<ControlRec>(it->second.rec);
        auto et = kEntryType.find(t);
        for (std::uint32_t e : c.entries) {
            if (e == 0) continue;  // a deleted entry's place
            if (et == kEntryType.end()) {
                p.push_back(std::string(ObjTypeName(t)) + " lists entries it cannot own");
                break;
            }
            expect(h, "entry", e, {et->second}, false);
            auto eo = f.objects.find(e);
            // Besides being listed, each entry must point back to the listing table as its owner.
            if (eo != f.objects.end() && eo->second.owner != h)
                p.push_back(HandleText(e) + ": owner " + HandleText(eo->second.owner) +
                            " is not the table that lists it (" + HandleText(h) + ")");
        }
        // Model and paper space hang off the block control as extra1 and extra2, as Builder::run
        // reads them.
        if (t == OT_BLOCK_CONTROL) {
            expect(h, "*MODEL_SPACE", c.extra1, {OT_BLOCK_HEADER}, false);
            expect(h, "*PAPER_SPACE", c.extra2, {OT_BLOCK_HEADER}, false);
        }
        // BYBLOCK in extra1 and BYLAYER in extra2, the pairing Builder::run relies on.
        if (t == OT_LTYPE_CONTROL) {
            expect(h, "BYBLOCK", c.extra1, {OT_LTYPE}, false);
            expect(h, "BYLAYER", c.extra2, {OT_LTYPE}, false);
        }
    }
    for (const auto& [h, o] : f.objects) {
        if (const auto* b = std::get_if<BlockHeaderRec>(&o.rec)) {
            expect(h, "BLOCK entity", b->block_entity, {OT_BLOCK}, false);
            expect(h, "ENDBLK entity", b->endblk, {OT_ENDBLK}, false);
            // the entity chain: first .. last through next links, prev links agreeing
            std::uint32_t cur = b->first, prev = 0;
            std::size_t guard = 0;
            while (cur) {
                auto it = f.objects.find(cur);
                const EntityCommon* x = it == f.objects.end() ? nullptr : Common(it->second);
                if (!x || ++guard > f.objects.size()) {
                    p.push_back(HandleText(h) + ": broken entity chain at " + HandleText(cur));
                    break;
                }
                if (!x->nolinks && x->prev != prev)
                    p.push_back(HandleText(cur) + ": previous-entity link disagrees with the chain");
                if (cur == b->last) break;
                prev = cur;
                cur = x->next;
            }
            // A walk that breaks or stops at a zero link before the last entity leaves cur unequal
            // to last, so a broken chain is reported twice.
            if (cur != b->last) p.push_back(HandleText(h) + ": entity chain does not end at the last entity");
        }
        if (const auto* op = std::get_if<OpaqueRec>(&o.rec)) {
            // kept as read: its references must at least lead to objects of the file
            if (op->entity) {
                // An opaque entity's owner is checked only when entmode is 0 and the owner is
                // nonzero, and then for existence only, of any type.
                if (op->c.entmode == 0 && op->c.owner) expect(h, "owner", op->c.owner, {}, false);
                expect(h, "layer", op->c.layer, {OT_LAYER}, false);
            }
            // Opaque records carry no EntityRec references, so the checks below are skipped for
            // them.
            continue;
        }
        const auto* x = std::get_if<EntityRec>(&o.rec);
        if (!x) continue;
        // With entmode 0 the owner must be a block header or an object that can own sub-entities:
        // a polyline of any kind, an INSERT or a MINSERT.
        if (x->c.entmode == 0)
            expect(h, "owner", x->c.owner,
                   {OT_BLOCK_HEADER, OT_POLYLINE_2D, OT_INSERT, 8 /* MINSERT */, 16 /* POLYLINE_3D */,
                    29 /* POLYLINE_PFACE */, 30 /* POLYLINE_MESH */}, false);
        expect(h, "layer", x->c.layer, {OT_LAYER}, false);
        // A BYLAYER entity's ltype field is not checked.
        if (!x->c.isbylayerlt) expect(h, "line type", x->c.ltype, {OT_LTYPE}, false);
        switch (o.type) {
        case OT_TEXT: expect(h, "style", x->ref1, {OT_STYLE}, false); break;
        case OT_INSERT: expect(h, "block", x->ref1, {OT_BLOCK_HEADER}, false); break;
        case OT_POLYLINE_2D:
            // A polyline's first and last vertex may be zero, but its SEQEND may not.
            expect(h, "first vertex", x->pl.first, {OT_VERTEX_2D}, true);
            expect(h, "last vertex", x->pl.last, {OT_VERTEX_2D}, true);
            expect(h, "SEQEND", x->pl.seqend, {OT_SEQEND}, false);
            break;
        case OT_DIM_LINEAR: case OT_DIM_ALIGNED: case OT_DIM_ANG2LN: case OT_DIM_RADIUS:
        case OT_DIM_DIAMETER:
            // Builder reads only the block in ref2; the style in ref1 is checked here alone.
            expect(h, "dimension style", x->ref1, {OT_DIMSTYLE}, false);
            expect(h, "block", x->ref2, {OT_BLOCK_HEADER}, false);
            break;
        default: break;
        }
    }
    return p.empty();
}

}  // namespace txdwg
