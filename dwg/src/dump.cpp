/*
 * Turns a parsed drawing into JSON for people and tests. DumpJson writes the version and code
 * page, then the header variables through VisitHeader. It then writes every object listed in the
 * file's map order, with its type, offset, size and fields, along with per-type counts, opaque
 * counts, classes, the second header and the problems list. DumpVisitor gives the field tables a
 * visitor that stores each field in a JSON object under its table name instead of reading or
 * writing bits. Fields picks the field table that matches the record kind held in each object.
 */
#include "dump.h"

#include "win32/codepage.h"
#include "win32/codepage_table.h"

#include <cstdio>

namespace txdwg {

std::string ToUtf8(const std::string& bytes, std::int16_t codepage) {
    // Converts leniently: a byte that has no UTF-8 form in the chosen charset is written as a hex
    // escape instead of failing the whole string.
    return ks::win32::ConvertLenient(bytes, "UTF-8", ks::win32::DwgCodePageCharset(codepage), 1,
                                     ks::win32::Unconvertible::HexEscape);
}

namespace {

struct DumpVisitor {
    nlohmann::json& j;
    std::int16_t codepage;
    // With reading() false, VisitControl and VisitDictionary size their vectors straight from the
    // stored count, so count_ok is never consulted here and simply accepts.
    static bool reading() { return false; }
    static bool count_ok(std::int64_t, unsigned) { return true; }
    void b(const char* n, bool& v, int) { j[n] = v; }
    void bb(const char* n, std::uint8_t& v, int) { j[n] = v; }
    void bits4(const char* n, std::uint8_t& v, int) { j[n] = v; }
    void rc(const char* n, std::uint8_t& v, int) { j[n] = v; }
    void bs(const char* n, std::int16_t& v, int) { j[n] = v; }
    void bl(const char* n, std::int32_t& v, int) { j[n] = v; }
    void bd(const char* n, double& v, int) { j[n] = v; }
    void rd(const char* n, double& v, int) { j[n] = v; }
    void rd2(const char* n, Vec2& v, int) { j[n] = {v.x, v.y}; }
    void bd3(const char* n, Vec3& v, int) { j[n] = {v.x, v.y, v.z}; }
    void tv(const char* n, std::string& v, int) { j[n] = ToUtf8(v, codepage); }
    // Raw byte areas, such as a line type's strings area, are left out of the dump.
    void bytes(const char*, std::uint8_t*, std::size_t) {}
    // The first handle under a name is stored as a plain number. A second one turns it into a
    // list, and later ones are appended. For example, "entry" handles 5, 6 and 7 give [5, 6, 7],
    // while a control with a single entry gives just 5.
    void h(const char* n, std::uint32_t& v, std::uint8_t, int) {
        if (j.contains(n)) {  // repeated handles (entries, items) become a list
            if (!j[n].is_array()) j[n] = nlohmann::json::array({j[n]});
            j[n].push_back(v);
        } else {
            j[n] = v;
        }
    }
};

// Builds the "fields" object of one parsed object. `r14` selects the dictionary layout that has
// the extra hard_owner byte.
nlohmann::json Fields(const ParsedObject& o, std::int16_t cp, bool r14) {
    nlohmann::json j = nlohmann::json::object();
    DumpVisitor v{j, cp};
    std::visit(
        [&](auto& rec) {
            using T = std::decay_t<decltype(rec)>;
            // The tables take non-const references because the reader fills fields through them.
            // The cast lets the same functions run over the const parsed object.
            auto& x = const_cast<T&>(rec);
            if constexpr (std::is_same_v<T, ControlRec>) VisitControl(v, o.type, x);
            else if constexpr (std::is_same_v<T, BlockHeaderRec>) VisitBlockHeader(v, x);
            else if constexpr (std::is_same_v<T, LayerRec>) VisitLayer(v, x);
            else if constexpr (std::is_same_v<T, StyleRec>) VisitStyle(v, x);
            else if constexpr (std::is_same_v<T, LtypeRec>) VisitLtype(v, x);
            else if constexpr (std::is_same_v<T, VportRec>) VisitVport(v, x);
            else if constexpr (std::is_same_v<T, AppidRec>) VisitAppid(v, x);
            else if constexpr (std::is_same_v<T, DimstyleRec>) VisitDimstyle(v, x);
            else if constexpr (std::is_same_v<T, DictRec>) VisitDictionary(v, x, r14);
            else if constexpr (std::is_same_v<T, OpaqueRec>) {
                // No field table applies to an opaque record. The dump gives its data size in
                // bits, the common entity data when it is an entity, a nonzero owner, and its
                // handles as [code, value] pairs.
                j["opaque"] = true;
                j["data_bits"] = o.bitsize;
                if (x.entity) {
                    j["entmode"] = x.c.entmode;
                    j["layer"] = x.c.layer;
                    j["prev_entity"] = x.c.prev;
                    j["next_entity"] = x.c.next;
                }
                if (o.owner) j["owner"] = o.owner;
                nlohmann::json hs = nlohmann::json::array();
                for (const auto& r : x.handles) hs.push_back({r.code, r.value});
                j["handles"] = hs;
            } else {
                // Common entity data comes before the kind's own fields. The line type is shown
                // only when the entity does not use its layer's line type, and the owner only when
                // entmode is 0.
                const EntityCommon& c = x.c;
                j["entmode"] = c.entmode;
                j["color"] = c.color;
                j["layer"] = c.layer;
                if (!c.isbylayerlt) j["ltype"] = c.ltype;
                j["prev_entity"] = c.prev;
                j["next_entity"] = c.next;
                if (c.entmode == 0) j["owner"] = c.owner;
                // Each static_cast below relies on geom holding the entity class that o.type
                // names.
                Entity* g = x.geom.get();
                std::uint32_t r1 = x.ref1;
                switch (o.type) {
                case OT_LINE: VisitLine(v, static_cast<LineEnt&>(*g)); break;
                case OT_POINT: VisitPoint(v, static_cast<PointEnt&>(*g)); break;
                case OT_CIRCLE: VisitCircle(v, static_cast<CircleEnt&>(*g)); break;
                case OT_ARC: VisitArc(v, static_cast<ArcEnt&>(*g)); break;
                case OT_SOLID: VisitSolid(v, static_cast<SolidEnt&>(*g)); break;
                case OT_TEXT: VisitText(v, static_cast<TextEnt&>(*g), r1); break;
                case OT_INSERT: VisitInsert(v, static_cast<InsertEnt&>(*g), r1); break;
                case OT_VERTEX_2D: VisitVertex(v, static_cast<VertexEnt&>(*g)); break;
                case OT_POLYLINE_2D: {
                    PolylineRefs r = x.pl;
                    VisitPolyline(v, static_cast<PolylineEnt&>(*g), r);
                    break;
                }
                // BLOCK shows only its name; ENDBLK and SEQEND have no fields of their own to
                // show.
                case OT_BLOCK: j["name"] = ToUtf8(x.block_name, cp); break;
                case OT_ENDBLK: case OT_SEQEND: break;
                // Any entity type not listed above is dumped as a dimension, with ref1 as its
                // dimstyle handle and ref2 as its block handle.
                default: {
                    DimRefs r{x.ref1, x.ref2};
                    VisitDimension(v, static_cast<DimensionEnt&>(*g), r);
                    break;
                }
                }
            }
        },
        o.rec);
    return j;
}

}  // namespace

nlohmann::json DumpJson(const ParsedFile& f) {
    nlohmann::json j;
    j["version"] = f.version;
    j["codepage"] = CodePageName(f.codepage);
    nlohmann::json hv = nlohmann::json::object();
    DumpVisitor v{hv, f.codepage};
    // Copies are made because VisitHeader takes non-const references and f is const.
    HeaderVars vars = f.vars;
    HeaderRefs refs = f.refs;
    VisitHeader(v, vars, refs, f.r14());
    j["header"] = hv;
    nlohmann::json objects = nlohmann::json::array();
    nlohmann::json counts = nlohmann::json::object();
    nlohmann::json opaque = nlohmann::json::object();
    for (std::uint32_t h : f.map_order) {
        auto it = f.objects.find(h);
        // A handle in the map order that has no parsed object is skipped, so it counts toward
        // neither counts nor opaque.
        if (it == f.objects.end()) continue;
        const ParsedObject& o = it->second;
        std::string type = TypeName(f, o.type);
        // value(type, 0) makes the first object of a type start its count at 1.
        counts[type] = counts.value(type, 0) + 1;
        if (o.opaque()) opaque[type] = opaque.value(type, 0) + 1;
        objects.push_back({{"handle", h}, {"type", type}, {"offset", o.offset},
                           {"size", o.size}, {"fields", Fields(o, f.codepage, f.r14())}});
    }
    nlohmann::json classes = nlohmann::json::array();
    for (const auto& c : f.classes)
        classes.push_back({{"number", c.number}, {"dxf_name", c.dxf_name}, {"cpp_name", c.cpp_name},
                           {"app_name", c.app_name}, {"entity", c.item_class_id == 0x1F2}});
    j["classes"] = classes;
    j["objects"] = objects;
    j["counts"] = counts;
    j["opaque"] = opaque;
    j["second_header"] = f.second_header;
    j["problems"] = f.problems;
    return j;
}

}  // namespace txdwg
