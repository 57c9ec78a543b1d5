// Drawings made by other programs (R13 and R14): read as LibreDWG reads them, audited
// clean, and used as the export's template. The fixtures of tests/data/foreign (R13 files
// LibreDWG's writer made) are always read; a folder named by KS_FOREIGN_DWG_DIR
// (environment, or the CMake option of the same name), not part of the repository, adds its
// drawings as a further local check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "codec.h"
#include "scene.h"

using namespace dwgtest;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#define REQUIRE_FOREIGN_FILES(files) \
    auto files = ForeignFiles();      \
    ASSERT_FALSE(files.empty()) << "the drawings of other programs in tests/data/foreign are missing";

// Audit findings other than the second file header that some writers leave out (a note).
std::vector<std::string> Problems(const txdwg::ParsedFile& f) {
    std::vector<std::string> out;
    for (const auto& p : f.problems)
        if (f.second_header || p != "the file has no second file header") out.push_back(p);
    return out;
}

std::string Name(const std::string& path) { return fs::path(path).filename().string(); }

TEST(ForeignDrawings, ReadWithEveryObjectOfTheMapAndACleanAudit) {
    REQUIRE_FOREIGN_FILES(files);
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        auto b = Bytes(path);
        txdwg::ParsedFile f;
        std::string err;
        ASSERT_TRUE(txdwg::ParseDrawing(b.data(), b.size(), f, err)) << err;
        EXPECT_EQ(f.objects.size(), f.map_order.size());
        nlohmann::json lib = ReadIndependently("read-libredwg.mjs", path);
        EXPECT_EQ(f.objects.size(), lib.value("objects", 0u)) << "LibreDWG counts another number of objects";
        txdwg::Audit(f);
        EXPECT_TRUE(Problems(f).empty()) << ::testing::PrintToString(f.problems);
        txdwg::Drawing d;
        EXPECT_TRUE(txdwg::BuildDrawing(f, d, err)) << err;
        EXPECT_FALSE(d.layers.empty());
        // the tables hold what LibreDWG finds
        std::set<std::string> ours, theirs;
        for (const auto& l : d.layers) ours.insert(l.name);
        for (const auto& l : lib["layers"]) theirs.insert(l.get<std::string>());
        EXPECT_EQ(ours, theirs);
    }
}

// The error bits a reader reports on a file, as a number (0 = clean).
unsigned ErrorBits(const nlohmann::json& r) { return r.value("error", 0u); }

std::map<std::string, int> TypeCounts(const nlohmann::json& r) {
    std::map<std::string, int> m;
    if (r.contains("objectTypes"))
        for (const auto& [k, v] : r["objectTypes"].items()) m[k] = v.get<int>();
    return m;
}

std::set<std::string> Names(const nlohmann::json& r, const char* table) {
    std::set<std::string> s;
    if (r.contains(table))
        for (const auto& n : r[table]) s.insert(n.get<std::string>());
    return s;
}

TEST(ForeignDrawings, ServeAsTheExportTemplate) {
    REQUIRE_FOREIGN_FILES(files);
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        std::string out = ScratchPath(Name(path) + ".out.dwg");
        std::int16_t db = CDBNew(path.c_str(), out.c_str());
        ASSERT_GE(db, 0) << CDBLastError();
        LowStrings s;
        TxLayer layer;
        CDBLayerTableDefault(&layer);
        layer.name = s("WALLS");
        layer.color = 3;
        std::int16_t walls = CDBLayerTableAdd(db, &layer);
        ASSERT_GE(walls, 0) << CDBLastError();
        EXPECT_GT(AddLine(db, CDB_MODEL_SPACE, {walls, -1, 256}, {0, 0, 0}, {100, 50, 0}), 0) << CDBLastError();
        EXPECT_GT(AddText(db, CDB_MODEL_SPACE, {walls, -1, 256}, s, {10, 10, 0}, 2.5, kSjisText), 0)
            << CDBLastError();
        // The seed the library reports is the one the file gets, above the template's own.
        TxVariables vars;
        ASSERT_EQ(CDBGetAllVariables(db, &vars), 1);
        const unsigned long reported = std::stoul(TxString(vars.handseed), nullptr, 16);
        ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
        CDBEndOperation(db);

        auto b = Bytes(out);
        ASSERT_GE(b.size(), 6u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "AC1012");
        txdwg::ParsedFile f;
        std::string err;
        ASSERT_TRUE(txdwg::ParseDrawing(b.data(), b.size(), f, err)) << err;
        EXPECT_TRUE(txdwg::Audit(f)) << ::testing::PrintToString(f.problems);
        EXPECT_EQ(reported, f.refs.handseed);
        {
            auto in = Bytes(path);
            txdwg::ParsedFile tpl;
            ASSERT_TRUE(txdwg::ParseDrawing(in.data(), in.size(), tpl, err)) << err;
            EXPECT_GT(reported, tpl.refs.handseed - 1);
        }
        txdwg::Drawing d;
        ASSERT_TRUE(txdwg::BuildDrawing(f, d, err)) << err;
        bool found = false;
        for (const auto& e : d.model_space.entities)
            if (e->type == txdwg::OT_TEXT && static_cast<const txdwg::TextEnt&>(*e).text == kSjisText) found = true;
        EXPECT_TRUE(found) << "the Japanese text does not come back as written";

        for (const char* script : {"read-libredwg.mjs", "read-libdxfrw.mjs"}) {
            SCOPED_TRACE(script);
            nlohmann::json before = ReadIndependently(script, path);
            nlohmann::json after = ReadIndependently(script, out);
            EXPECT_FALSE(after.contains("exception")) << after.dump();
            EXPECT_EQ(ErrorBits(after) & ~ErrorBits(before), 0u)
                << "new error bits; before " << ErrorBits(before) << ", after " << ErrorBits(after);
            for (const char* table : {"layers", "linetypes", "styles", "blocks"}) {
                auto was = Names(before, table), now = Names(after, table);
                for (const auto& n : was) EXPECT_TRUE(now.count(n)) << table << " lost " << n;
            }
            EXPECT_TRUE(Names(after, "layers").count("WALLS") || Names(after, "layers").count(std::string("WALLS") + '\0'));
        }
    }
}

// Opened as template and saved with nothing added: both readers find the same objects as
// in the original (R13), and no error bit the original did not already give.
TEST(ForeignDrawings, SavedUnchangedKeepTheirObjects) {
    REQUIRE_FOREIGN_FILES(files);
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        std::string out = ScratchPath(Name(path) + ".same.dwg");
        std::int16_t db = CDBNew(path.c_str(), out.c_str());
        ASSERT_GE(db, 0) << CDBLastError();
        ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
        CDBEndOperation(db);
        auto in = Bytes(path);
        txdwg::ParsedFile orig, f;
        std::string err;
        ASSERT_TRUE(txdwg::ParseDrawing(in.data(), in.size(), orig, err)) << err;
        auto b = Bytes(out);
        ASSERT_TRUE(txdwg::ParseDrawing(b.data(), b.size(), f, err)) << err;
        EXPECT_TRUE(txdwg::Audit(f)) << ::testing::PrintToString(f.problems);
        nlohmann::json before = ReadIndependently("read-libredwg.mjs", path);
        nlohmann::json after = ReadIndependently("read-libredwg.mjs", out);
        EXPECT_EQ(ErrorBits(after) & ~ErrorBits(before), 0u) << ErrorBits(before) << " " << ErrorBits(after);
        if (orig.version == "AC1012") {
            // every object of the template, under its own handle, with the same bytes
            EXPECT_EQ(f.objects.size(), orig.objects.size());
            std::size_t same = 0;
            for (const auto& [h, o] : orig.objects) {
                auto it = f.objects.find(h);
                if (it == f.objects.end()) {
                    ADD_FAILURE() << "object " << txdwg::HandleText(h) << " is lost";
                    continue;
                }
                EXPECT_EQ(it->second.type, o.type) << txdwg::HandleText(h);
                if (it->second.size == o.size &&
                    std::equal(in.begin() + std::ptrdiff_t(o.offset), in.begin() + std::ptrdiff_t(o.offset + o.size + 2),
                               b.begin() + std::ptrdiff_t(it->second.offset)))
                    ++same;
            }
            // header-changed objects aside (none here), everything is copied byte for byte
            EXPECT_EQ(same, orig.objects.size());
            EXPECT_EQ(TypeCounts(after), TypeCounts(before));
        }
    }
}

// R14 templates: each LWPOLYLINE comes out as an R13 POLYLINE with its points as VERTEX
// entities, each LEADER as the R13 LEADER; what has no R13 form is named in the save notes
// and left out with whatever would point to nothing, and nothing else is lost.
TEST(ForeignDrawings, R14TemplatesComeOutAsR13) {
    REQUIRE_FOREIGN_FILES(files);
    std::size_t checked = 0;
    for (const auto& path : files) {
        auto in = Bytes(path);
        txdwg::ParsedFile orig;
        std::string err;
        ASSERT_TRUE(txdwg::ParseDrawing(in.data(), in.size(), orig, err)) << err;
        if (!orig.r14()) continue;
        SCOPED_TRACE(path);
        ++checked;
        std::string out = ScratchPath(Name(path) + ".r13.dwg");
        std::int16_t db = CDBNew(path.c_str(), out.c_str());
        ASSERT_GE(db, 0) << CDBLastError();
        ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
        std::string notes = CDBSaveNotes(db);
        CDBEndOperation(db);
        auto b = Bytes(out);
        txdwg::ParsedFile f;
        ASSERT_TRUE(txdwg::ParseDrawing(b.data(), b.size(), f, err)) << err;
        EXPECT_EQ(f.version, "AC1012");
        EXPECT_TRUE(txdwg::Audit(f)) << ::testing::PrintToString(f.problems);
        std::size_t lw = 0, polylines_before = 0, polylines_after = 0, vertices_in = 0, vertices_out = 0;
        for (const auto& [h, o] : orig.objects) {
            if (const auto* op = std::get_if<txdwg::OpaqueRec>(&o.rec); op && op->as_polyline) {
                ++lw;
                vertices_in += op->as_polyline->vertices.size();
                EXPECT_NE(notes.find(txdwg::HandleText(h) + ": written as POLYLINE"), std::string::npos);
            }
            if (o.type == txdwg::OT_POLYLINE_2D) ++polylines_before;
            else if (o.type == txdwg::OT_VERTEX_2D) vertices_in += 1;
            // kept objects keep their handle and type; the others are named in the notes
            auto it = f.objects.find(h);
            if (it == f.objects.end())
                EXPECT_NE(notes.find(" " + txdwg::HandleText(h) + ":"), std::string::npos)
                    << txdwg::TypeName(orig, o.type) << " " << txdwg::HandleText(h) << " is lost without a note";
            else
                EXPECT_EQ(it->second.type, o.type);
        }
        for (const auto& [h, o] : f.objects) {
            EXPECT_NE(txdwg::TypeName(f, o.type), "LWPOLYLINE") << txdwg::HandleText(h) << " is R14 only";
            if (o.type == txdwg::OT_POLYLINE_2D) ++polylines_after;
            if (o.type == txdwg::OT_VERTEX_2D) ++vertices_out;
        }
        EXPECT_EQ(polylines_after, polylines_before + lw);
        EXPECT_EQ(vertices_out, vertices_in);
        // R13 has the LEADER: every one is kept.
        auto count = [](const txdwg::ParsedFile& x, const char* kind) {
            std::size_t n = 0;
            for (const auto& [h, o] : x.objects) n += txdwg::TypeName(x, o.type) == kind;
            return n;
        };
        EXPECT_EQ(count(f, "LEADER"), count(orig, "LEADER"));
        // Nothing is left for a reader to repair: no layout block without its layout, no
        // group whose members all went.
        for (const auto& [h, o] : f.objects) {
            if (const auto* blk = std::get_if<txdwg::BlockHeaderRec>(&o.rec)) {
                EXPECT_FALSE(blk->name.size() > 12 && blk->name.compare(0, 12, "*PAPER_SPACE") == 0 &&
                             h != f.refs.ps_block)
                    << blk->name << " is kept without its layout";
            }
            if (o.type == 72) {
                if (const auto* g = std::get_if<txdwg::OpaqueRec>(&o.rec)) {
                    std::size_t members = 0, null = 0;
                    for (const auto& r : g->handles)
                        if (r.code == 5) ++members, null += r.value == 0;
                    EXPECT_FALSE(members > 0 && null == members) << "group " << txdwg::HandleText(h) << " has no member left";
                }
            }
        }
        // Readers take a handle above twice the object map's size for a damaged map: the
        // output keeps to that, or (a template that breaks it itself) breaks it less. Not
        // where the highest handle is a new object's, numbered from the template's own seed
        // far above its objects: that gap is the template's.
        auto map_size = [](const std::vector<std::uint8_t>& x) {
            return double(std::uint32_t(x[0x19 + 18 + 5]) | std::uint32_t(x[0x19 + 18 + 6]) << 8 |
                          std::uint32_t(x[0x19 + 18 + 7]) << 16 | std::uint32_t(x[0x19 + 18 + 8]) << 24);
        };
        const double ratio = f.objects.rbegin()->first / (2 * map_size(b));
        const double ratio_before = orig.objects.rbegin()->first / (2 * map_size(in));
        if (f.objects.rbegin()->first < orig.refs.handseed || orig.refs.handseed <= orig.objects.rbegin()->first + 1) {
            EXPECT_LE(ratio, std::max(1.0, ratio_before)) << "highest handle " << f.objects.rbegin()->first;
        }
        nlohmann::json before = ReadIndependently("read-libredwg.mjs", path);
        nlohmann::json after = ReadIndependently("read-libredwg.mjs", out);
        EXPECT_EQ(ErrorBits(after) & ~ErrorBits(before), 0u) << ErrorBits(before) << " " << ErrorBits(after);
        EXPECT_EQ(TypeCounts(after)["POLYLINE_2D"], int(polylines_after));
        EXPECT_EQ(TypeCounts(after).count("LWPOLYLINE"), 0u);
    }
    if (!checked) GTEST_SKIP() << "no R14 drawing among the drawings of other programs";
}

}  // namespace
